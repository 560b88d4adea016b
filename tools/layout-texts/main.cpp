// layout-texts OUT.pot ROOT LAYOUT...: the texts a person reads in the layouts (the strings of
// the properties in kLayoutTextProperties, at any depth) as a gettext template, each with the
// file and line it comes from, relative to ROOT, for xgettext's template to be joined with.
// A string without a letter ("0.0%") is no text to translate. A layout that is not JSON is an
// error naming it: the layout loader would refuse it too.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/layout/LayoutTexts.h"

namespace {

using Json = nlohmann::ordered_json;

struct Text {
    std::vector<std::string> places;  // "resources/layouts/X.json:12"
};

bool hasLetter(const std::string& text) {
    for (unsigned char c : text)
        if (std::isalpha(c) || c >= 0x80) return true;
    return false;
}

bool isTextProperty(const std::string& key) {
    for (auto name : platform::kLayoutTextProperties)
        if (name == key) return true;
    return false;
}

// The line of the first "key": "text" at or after offset in the file's bytes, so each text's
// place points at the line a person edits.
int lineOf(const std::string& bytes, const std::string& key, const std::string& value,
           std::size_t& from) {
    const std::string quotedKey = Json(key).dump();
    const std::string quotedValue = Json(value).dump();
    for (std::size_t at = bytes.find(quotedKey, from); at != std::string::npos;
         at = bytes.find(quotedKey, at + 1)) {
        std::size_t v = bytes.find_first_not_of(" \t\r\n:", at + quotedKey.size());
        if (v != std::string::npos && bytes.compare(v, quotedValue.size(), quotedValue) == 0) {
            from = v;
            return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + long(at), '\n'));
        }
    }
    return 0;
}

void collect(const Json& node, const std::string& bytes, const std::string& file, std::size_t& from,
             std::map<std::string, Text>& texts, std::vector<std::string>& order) {
    if (node.is_array()) {
        for (const auto& item : node) collect(item, bytes, file, from, texts, order);
        return;
    }
    if (!node.is_object()) return;
    for (const auto& [key, value] : node.items()) {
        if (value.is_string() && isTextProperty(key)) {
            const auto text = value.get<std::string>();
            if (!hasLetter(text)) continue;
            const int line = lineOf(bytes, key, text, from);
            if (!texts.count(text)) order.push_back(text);
            texts[text].places.push_back(file + ":" + std::to_string(line));
        } else {
            collect(value, bytes, file, from, texts, order);
        }
    }
}

// A string as a PO file writes it.
std::string poString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: layout-texts OUT.pot ROOT LAYOUT...\n");
        return 2;
    }
    const std::filesystem::path root = argv[2];
    std::map<std::string, Text> texts;
    std::vector<std::string> order;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string bytes = buffer.str();
        if (!in) {
            std::fprintf(stderr, "layout-texts: %s: cannot read it\n", argv[i]);
            return 1;
        }
        const Json layout = Json::parse(bytes, nullptr, false);
        if (layout.is_discarded()) {
            std::fprintf(stderr, "layout-texts: %s: not JSON\n", argv[i]);
            return 1;
        }
        const std::string file =
            std::filesystem::path(argv[i]).lexically_relative(root).generic_string();
        std::size_t from = 0;
        collect(layout, bytes, file, from, texts, order);
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const auto& text : order) {
        out << "\n#:";
        for (const auto& place : texts[text].places) out << ' ' << place;
        out << "\nmsgid " << poString(text) << "\nmsgstr \"\"\n";
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "layout-texts: %s: cannot write it\n", argv[1]);
        return 1;
    }
    return 0;
}
