#include "platform/host/Script.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/host/KeyCommands.h"

namespace platform {

namespace {

struct Token {
    std::string text;
    std::size_t start = 0;  // offset in the line
    bool quoted = false;
    bool isName = false;  // @NAME or @"NAME"
};

struct Line {
    std::vector<Token> tokens;
    std::size_t end = 0;  // where a comment starts, or the line's length
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

Error bad(std::string what) { return Error(ErrorCode::Invalid, std::move(what)); }

// Splits a line into words; a quoted word may hold spaces and '#'.
ErrorOr<Line> lex(std::string_view line) {
    Line out;
    std::size_t i = 0;
    out.end = line.size();
    while (i < line.size()) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') {
            out.end = i;
            break;
        }
        Token token;
        token.start = i;
        if (line[i] == '@') {
            token.isName = true;
            ++i;
        }
        if (i < line.size() && line[i] == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    c = line[i++];
                token.text += c;
            }
            if (!closed) return bad("unterminated quote");
            if (i < line.size() && !isSpace(line[i]) && line[i] != '#')
                return bad("unexpected text after a closing quote");
        } else {
            while (i < line.size() && !isSpace(line[i]) && line[i] != '#') {
                if (line[i] == '"') return bad("a quote inside a word");
                token.text += line[i++];
            }
        }
        if (token.isName && token.text.empty()) return bad("empty name after @");
        out.tokens.push_back(std::move(token));
    }
    return out;
}

std::optional<double> parseNumber(const Token& token) {
    if (token.quoted || token.isName || token.text.empty()) return std::nullopt;
    std::string_view s = token.text;
    if (s.front() == '+') s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long> parseInteger(const Token& token) {
    if (token.quoted || token.isName || token.text.empty()) return std::nullopt;
    std::string_view s = token.text;
    if (s.front() == '+') s.remove_prefix(1);
    long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

class LineParser {
public:
    LineParser(std::string_view text, const Line& line) : m_text(text), m_line(line) {}

    ErrorOr<ScriptCommand> parse(int lineNumber) {
        ScriptCommand command;
        command.line = lineNumber;
        TRY(parseInto(command));
        return command;
    }

private:
    ErrorOr<void> parseInto(ScriptCommand& command) {
        const auto& t = m_line.tokens;
        const std::string& word = t[0].text;
        if (t[0].quoted || t[0].isName) return bad("a command must come first");
        const std::size_t args = t.size() - 1;
        if (word == "tap") {
            command.kind = ScriptCommandKind::Tap;
            std::size_t next;
            if (args >= 1 && t[1].isName) {
                command.name = t[1].text;
                next = 2;
            } else {
                if (args < 2) return bad("tap needs X Y or @NAME");
                command.point = TRY(point(1));
                next = 3;
            }
            if (t.size() > next + 1) return bad("too many arguments for tap");
            if (t.size() == next + 1) {
                auto count = parseInteger(t[next]);
                if (!count || *count < 1 || *count > kMaxTapCount)
                    return bad("tap count must be a whole number from 1 to " +
                               std::to_string(kMaxTapCount) + ", not \"" + t[next].text + "\"");
                command.count = int(*count);
            }
            return {};
        }
        if (word == "drag") {
            command.kind = ScriptCommandKind::Drag;
            if (args != 4 && args != 5) return bad("drag needs X1 Y1 X2 Y2 [SECONDS]");
            command.point = TRY(point(1));
            command.endPoint = TRY(point(3));
            command.seconds = kDefaultDragSeconds;
            if (args == 5) {
                auto s = parseNumber(t[5]);
                if (!s || *s <= 0 || *s > kMaxDragSeconds)
                    return bad("drag duration must be a number of seconds above 0 and at most " +
                               std::to_string(int(kMaxDragSeconds)) + ", not \"" + t[5].text +
                               "\"");
                command.seconds = *s;
            }
            return {};
        }
        if (word == "slide") {
            command.kind = ScriptCommandKind::Slide;
            if (args != 2 || !t[1].isName) return bad("slide needs @NAME VALUE");
            command.name = t[1].text;
            auto v = parseNumber(t[2]);
            if (!v) return bad("slide value must be a number, not \"" + t[2].text + "\"");
            command.number = *v;
            return {};
        }
        if (word == "pinch") {
            command.kind = ScriptCommandKind::Pinch;
            if (args != 3) return bad("pinch needs X Y SCALE");
            command.point = TRY(point(1));
            auto s = parseNumber(t[3]);
            if (!s || *s <= 0)
                return bad("pinch scale must be a number above 0, not \"" + t[3].text + "\"");
            command.number = *s;
            return {};
        }
        if (word == "type") {
            command.kind = ScriptCommandKind::Type;
            if (args == 0) return bad("type needs TEXT");
            if (args == 1 && t[1].quoted && !t[1].isName) {
                command.text = t[1].text;
            } else {
                std::string_view rest = m_text.substr(t[1].start, m_line.end - t[1].start);
                while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
                command.text = std::string(rest);
            }
            return {};
        }
        if (word == "rotate") {
            command.kind = ScriptCommandKind::Rotate;
            if (args != 1) return bad("rotate needs ORIENTATION");
            auto o = parseInteger(t[1]);
            if (!o || *o < 0 || *o > 6)
                return bad("orientation must be a whole number from 0 to 6, not \"" + t[1].text +
                           "\"");
            command.orientation = int(*o);
            return {};
        }
        if (word == "key") {
            command.kind = ScriptCommandKind::Key;
            if (args != 1 || t[1].isName) return bad("key needs KEY");
            if (!isKeyName(t[1].text)) return bad("unknown key \"" + t[1].text + "\"");
            command.text = t[1].text;
            return {};
        }
        if (word == "wait") {
            command.kind = ScriptCommandKind::Wait;
            if (args != 1) return bad("wait needs SECONDS");
            auto s = parseNumber(t[1]);
            if (!s || *s < 0 || *s > kMaxWaitSeconds)
                return bad("wait needs a number of seconds from 0 to " +
                           std::to_string(int(kMaxWaitSeconds)) + ", not \"" + t[1].text + "\"");
            command.seconds = *s;
            return {};
        }
        if (word == "screenshot" || word == "dump") {
            command.kind = word == "dump" ? ScriptCommandKind::Dump : ScriptCommandKind::Screenshot;
            if (args != 1 || t[1].isName || t[1].text.empty()) return bad(word + " needs FILE");
            command.text = t[1].text;
            return {};
        }
        if (word == "quit") {
            command.kind = ScriptCommandKind::Quit;
            if (args != 0) return bad("quit takes no arguments");
            return {};
        }
        return bad("unknown command \"" + word + "\"");
    }

    ErrorOr<CGPoint> point(std::size_t at) const {
        const auto& t = m_line.tokens;
        auto x = parseNumber(t[at]);
        if (!x) return bad("not a coordinate: \"" + t[at].text + "\"");
        auto y = parseNumber(t[at + 1]);
        if (!y) return bad("not a coordinate: \"" + t[at + 1].text + "\"");
        const CGPoint out = CGPointMake(CGFloat(*x), CGFloat(*y));
        if (!std::isfinite(out.x) || !std::isfinite(out.y)) return bad("coordinate out of range");
        return out;
    }

    std::string_view m_text;
    const Line& m_line;
};

}  // namespace

ErrorOr<Script> parseScript(std::string_view text) {
    Script script;
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view lineText = text.substr(pos, end - pos);
        ++lineNumber;
        pos = end + 1;

        const std::string where = "line " + std::to_string(lineNumber);
        auto line = lex(lineText).about(where);
        if (line.isError()) return line.releaseError();
        if (line.value().tokens.empty()) {
            if (end == text.size()) break;
            continue;
        }
        auto command = LineParser(lineText, line.value()).parse(lineNumber).about(where);
        if (command.isError()) return command.releaseError();
        script.commands.push_back(command.releaseValue());
        if (end == text.size()) break;
    }
    return script;
}

const char* scriptCommandName(ScriptCommandKind kind) {
    switch (kind) {
        case ScriptCommandKind::Tap:
            return "tap";
        case ScriptCommandKind::Drag:
            return "drag";
        case ScriptCommandKind::Slide:
            return "slide";
        case ScriptCommandKind::Pinch:
            return "pinch";
        case ScriptCommandKind::Type:
            return "type";
        case ScriptCommandKind::Rotate:
            return "rotate";
        case ScriptCommandKind::Key:
            return "key";
        case ScriptCommandKind::Wait:
            return "wait";
        case ScriptCommandKind::Screenshot:
            return "screenshot";
        case ScriptCommandKind::Dump:
            return "dump";
        case ScriptCommandKind::Quit:
            return "quit";
    }
    return "?";
}

}  // namespace platform
