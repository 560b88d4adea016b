/*
 * Loads the store link settings from a small JSON file and builds the product page and publisher
 * search URLs from them. load() reads the file and hands its bytes to parse(), which checks each
 * key's value before keeping it. An error anywhere rejects the whole file: load() reports it on
 * stderr and returns default settings. The URL builders rely on the checks made here, appending
 * fixed paths to the host and escaping the values they add.
 */
#include "app/StoreSettings.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The prefix must be given in lower case, since only the text is folded, and only for ASCII
// letters.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool hasSpaceOrControl(std::string_view text) {
    // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

platform::ErrorOr<std::string> checkedHost(std::string host) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    std::string_view rest;
    if (startsWithIgnoringCase(host, "https://"))
        rest = std::string_view(host).substr(8);
    else if (startsWithIgnoringCase(host, "http://"))
        rest = std::string_view(host).substr(7);
    else
        return platform::Error(_("\"host\" must start with https:// or http://"));
    if (rest.empty() || rest.front() == '/') return platform::Error(_("\"host\" names no host"));
    if (hasSpaceOrControl(host))
        return platform::Error(_("\"host\" holds spaces or control characters"));
    // The builders add their own path and query after the host; behind a "?" or "#" that path
    // would no longer be read as one.
    if (host.find_first_of("?#") != std::string::npos)
        return platform::Error(_("\"host\" may not hold a query or a fragment"));
    return host;
}

// With allowNumber, an id written as 1234 or "1234" gives the same text. Negative numbers and
// fractions are refused, as are empty strings.
platform::ErrorOr<std::string> checkedText(const nlohmann::json& value, const char* key,
                                           bool allowNumber) {
    std::string text;
    if (value.is_string())
        text = value.get<std::string>();
    else if (allowNumber && value.is_number_unsigned())
        text = std::to_string(value.get<unsigned long long>());
    else if (allowNumber && value.is_number_integer() && value.get<long long>() >= 0)
        text = std::to_string(value.get<long long>());
    else
        return platform::Error(platform::formatText(_("\"%s\" must be text"), key));
    if (text.empty()) return platform::Error(platform::formatText(_("\"%s\" is empty"), key));
    return text;
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "A&B" gives "A%26B"
// and "é" gives "%C3%A9".
std::string escapeQueryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so c >> 4 stays within 0 to 15 as an index into kHex for bytes above 0x7f.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

platform::ErrorOr<StoreSettings> StoreSettings::parse(std::string_view json) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded()) return platform::Error(_("not valid JSON"));
    if (!root.is_object()) return platform::Error(_("expected an object"));
    StoreSettings settings;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string& key = it.key();
        if (key == "host") {
            // Each TRY returns from parse() on an error, so settings filled in by earlier keys are
            // dropped with it. A key absent from the object leaves its member at the default.
            settings.m_host = TRY(checkedHost(TRY(checkedText(it.value(), "host", false))));
        } else if (key == "upgradeId") {
            settings.m_upgradeId = TRY(checkedText(it.value(), "upgradeId", true));
        } else if (key == "publisher") {
            settings.m_publisher = TRY(checkedText(it.value(), "publisher", false));
        } else {
            // A misspelt key is therefore reported instead of being silently ignored.
            return platform::Error(platform::formatText(_("unknown key \"%s\""), key.c_str()));
        }
    }
    return settings;
}

StoreSettings StoreSettings::load(const std::string& path) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) return {};  // no file: the defaults, nothing to report
    std::fclose(probe);
    // Links another user could have written would send the user to their pages.
    auto bytes = platform::readSettingsFile(path, kMaxFileBytes);
    if (bytes.isError()) {
        std::fprintf(stderr, "snapora: %s: %s; using the default store links\n", path.c_str(),
                     bytes.error().message().c_str());
        return {};
    }
    const auto& data = bytes.value();
    // The view borrows the buffer held by bytes, which must outlive the parse.
    auto parsed = parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (parsed.isError()) {
        std::fprintf(stderr, "snapora: %s: %s; using the default store links\n", path.c_str(),
                     parsed.error().message().c_str());
        return {};
    }
    return parsed.releaseValue();
}

std::string StoreSettings::defaultPath() { return platform::configHome() + "/snapora/store.json"; }

// The id is escaped, so an "&" or "#" in it stays part of the id and cannot end the parameter
// early.
std::string StoreSettings::productPageURL(std::string_view productId) const {
    return m_host + "/WebObjects/MZStore.woa/wa/viewSoftware?id=" + escapeQueryValue(productId) +
           "&mt=8";
}

std::string StoreSettings::publisherSearchURL() const {
    return m_host +
           "/WebObjects/MZSearch.woa/wa/"
           "search?submit=seeAllLockups&media=software&entity=software&term=" +
           escapeQueryValue(m_publisher);
}
