/*
 * Turns script text into a list of commands, or into one error that carries its line number.
 * parseScript cuts the text at newlines and hands each line to lex, which yields words; LineParser
 * then reads the first word as the command and checks the rest as its arguments. The helpers
 * report in reverse of the usual sense: an optional string that holds something is an error
 * message, and an empty one means success. The first error empties the command list, so a script
 * is accepted whole or not at all.
 */
#include "platform/host/Script.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/host/KeyCommands.h"

namespace platform {

namespace {

// One word of a line with its quotes, escapes and leading @ already removed. The flags keep what
// the text alone no longer shows, so that "5" in quotes can be told from the number 5.
struct Token {
    std::string text;
    std::size_t start = 0;  // offset in the line
    bool quoted = false;
    bool isName = false;  // @NAME or @"NAME"
};

// The words alone lose the spacing between them, so `end` is kept to let `type` cut its text from
// the original line without taking in a comment.
struct Line {
    std::vector<Token> tokens;
    std::size_t end = 0;  // where a comment starts, or the line's length
};

// The carriage return counts as space, which lets files with CRLF line ends parse the same as
// files with plain newlines.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Splits a line into words; a quoted word may hold spaces and '#'.
std::optional<std::string> lex(std::string_view line, Line& out) {
    std::size_t i = 0;
    out.end = line.size();
    while (i < line.size()) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        // This is reached only between words or where an unquoted word has just stopped. In `tap 5
        // 6#x` the word 6 ends at the #, and the next turn of the loop lands here and records the
        // comment's offset.
        if (line[i] == '#') {
            out.end = i;
            break;
        }
        Token token;
        // The offset is taken before the @ and the opening quote are skipped, so it points at the
        // word as it was typed.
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
            if (!closed) return "unterminated quote";
            // A closing quote must be followed by space, a comment or the end of the line, so
            // `"a"b` is refused instead of becoming two words.
            if (i < line.size() && !isSpace(line[i]) && line[i] != '#')
                return "unexpected text after a closing quote";
        } else {
            while (i < line.size() && !isSpace(line[i]) && line[i] != '#') {
                if (line[i] == '"') return "a quote inside a word";
                token.text += line[i++];
            }
        }
        // Catches a lone @, an @ followed by space or #, and @"" alike. An empty quoted word
        // without the @ is let through, and each command decides whether it accepts one.
        if (token.isName && token.text.empty()) return "empty name after @";
        out.tokens.push_back(std::move(token));
    }
    return std::nullopt;
}

// Accepts a word only if the whole of it is a finite number. Quoted words and names are refused
// even when their text is numeric.
std::optional<double> parseNumber(const Token& token) {
    if (token.quoted || token.isName || token.text.empty()) return std::nullopt;
    std::string_view s = token.text;
    // std::from_chars takes no leading plus sign, so it is dropped first.
    if (s.front() == '+') s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end check refuses trailing text such as 12px, where from_chars would stop after 12 and
    // report success. The finite check is needed because from_chars also reads the words inf and
    // nan.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Works as parseNumber does but for whole numbers: 3.5 stops at the point and is refused, and a
// value too large for long comes back as an error from from_chars.
std::optional<long> parseInteger(const Token& token) {
    if (token.quoted || token.isName || token.text.empty()) return std::nullopt;
    std::string_view s = token.text;
    if (s.front() == '+') s.remove_prefix(1);
    long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Reads the words of one line into a command. It keeps a view of the text and a reference to the
// Line, so both must outlive it.
class LineParser {
public:
    LineParser(std::string_view text, const Line& line) : m_text(text), m_line(line) {}

    std::optional<std::string> parse(ScriptCommand& command) {
        const auto& t = m_line.tokens;
        // The line must have at least one word; parseScript skips empty lines before it gets here.
        // Word 0 is the command, so argument n is t[n].
        const std::string& word = t[0].text;
        if (t[0].quoted || t[0].isName) return "a command must come first";
        const std::size_t args = t.size() - 1;
        if (word == "tap") {
            command.kind = ScriptCommandKind::Tap;
            // `next` is the index at which an optional count would stand. For `tap @Save 2` it is
            // 2 and for `tap 10 20 3` it is 3; when the line has no word there, the count keeps
            // its default of 1.
            std::size_t next;
            if (args >= 1 && t[1].isName) {
                command.name = t[1].text;
                next = 2;
            } else {
                if (args < 2) return "tap needs X Y or @NAME";
                if (auto e = point(1, command.point)) return e;
                next = 3;
            }
            if (t.size() > next + 1) return "too many arguments for tap";
            if (t.size() == next + 1) {
                auto count = parseInteger(t[next]);
                if (!count || *count < 1 || *count > kMaxTapCount)
                    return "tap count must be a whole number from 1 to " +
                           std::to_string(kMaxTapCount) + ", not \"" + t[next].text + "\"";
                command.count = int(*count);
            }
            return std::nullopt;
        }
        if (word == "drag") {
            command.kind = ScriptCommandKind::Drag;
            if (args != 4 && args != 5) return "drag needs X1 Y1 X2 Y2 [SECONDS]";
            if (auto e = point(1, command.point)) return e;
            if (auto e = point(3, command.endPoint)) return e;
            command.seconds = kDefaultDragSeconds;
            if (args == 5) {
                auto s = parseNumber(t[5]);
                // Zero is refused here, while `wait` accepts it. A missing duration never reaches
                // this check, since the default has already been stored.
                if (!s || *s <= 0 || *s > kMaxDragSeconds)
                    return "drag duration must be a number of seconds above 0 and at most " +
                           std::to_string(int(kMaxDragSeconds)) + ", not \"" + t[5].text + "\"";
                command.seconds = *s;
            }
            return std::nullopt;
        }
        if (word == "slide") {
            command.kind = ScriptCommandKind::Slide;
            if (args != 2 || !t[1].isName) return "slide needs @NAME VALUE";
            command.name = t[1].text;
            auto v = parseNumber(t[2]);
            if (!v) return "slide value must be a number, not \"" + t[2].text + "\"";
            command.number = *v;
            return std::nullopt;
        }
        if (word == "pinch") {
            command.kind = ScriptCommandKind::Pinch;
            if (args != 3) return "pinch needs X Y SCALE";
            if (auto e = point(1, command.point)) return e;
            auto s = parseNumber(t[3]);
            if (!s || *s <= 0)
                return "pinch scale must be a number above 0, not \"" + t[3].text + "\"";
            command.number = *s;
            return std::nullopt;
        }
        if (word == "type") {
            command.kind = ScriptCommandKind::Type;
            if (args == 0) return "type needs TEXT";
            // A single quoted string is taken with its escapes resolved, and it may be empty. A
            // quoted name such as @"a b" is left to the other branch and typed as written.
            if (args == 1 && t[1].quoted && !t[1].isName) {
                command.text = t[1].text;
            } else {
                // The text is cut from the original line, so inner spacing and quotes survive:
                // `type a  b # note` gives a and b with both spaces between them, and the space
                // before the # is trimmed. The line must still pass lex, so quotes have to be
                // balanced here too.
                std::string_view rest = m_text.substr(t[1].start, m_line.end - t[1].start);
                while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
                command.text = std::string(rest);
            }
            return std::nullopt;
        }
        if (word == "rotate") {
            command.kind = ScriptCommandKind::Rotate;
            if (args != 1) return "rotate needs ORIENTATION";
            auto o = parseInteger(t[1]);
            if (!o || *o < 0 || *o > 6)
                return "orientation must be a whole number from 0 to 6, not \"" + t[1].text + "\"";
            command.orientation = int(*o);
            return std::nullopt;
        }
        if (word == "key") {
            command.kind = ScriptCommandKind::Key;
            if (args != 1 || t[1].isName) return "key needs KEY";
            // Key names are checked while parsing, so a misspelt key stops the script before its
            // first command runs.
            if (!isKeyName(t[1].text)) return "unknown key \"" + t[1].text + "\"";
            command.text = t[1].text;
            return std::nullopt;
        }
        if (word == "wait") {
            command.kind = ScriptCommandKind::Wait;
            if (args != 1) return "wait needs SECONDS";
            auto s = parseNumber(t[1]);
            if (!s || *s < 0 || *s > kMaxWaitSeconds)
                return "wait needs a number of seconds from 0 to " +
                       std::to_string(int(kMaxWaitSeconds)) + ", not \"" + t[1].text + "\"";
            command.seconds = *s;
            return std::nullopt;
        }
        if (word == "screenshot" || word == "dump") {
            command.kind = word == "dump" ? ScriptCommandKind::Dump : ScriptCommandKind::Screenshot;
            // A quoted empty file name gets this far as a word, so it has to be turned away by its
            // text.
            if (args != 1 || t[1].isName || t[1].text.empty()) return word + " needs FILE";
            command.text = t[1].text;
            return std::nullopt;
        }
        if (word == "quit") {
            command.kind = ScriptCommandKind::Quit;
            if (args != 0) return "quit takes no arguments";
            return std::nullopt;
        }
        return "unknown command \"" + word + "\"";
    }

private:
    // Reads the two words at `at` and `at + 1` as a point. The caller must have checked that both
    // exist.
    std::optional<std::string> point(std::size_t at, CGPoint& out) {
        const auto& t = m_line.tokens;
        auto x = parseNumber(t[at]);
        if (!x) return "not a coordinate: \"" + t[at].text + "\"";
        auto y = parseNumber(t[at + 1]);
        if (!y) return "not a coordinate: \"" + t[at + 1].text + "\"";
        out = CGPointMake(CGFloat(*x), CGFloat(*y));
        // parseNumber has already refused infinities, so this catches a number that fits a double
        // but overflows when converted to CGFloat.
        if (!std::isfinite(out.x) || !std::isfinite(out.y)) return "coordinate out of range";
        return std::nullopt;
    }

    std::string_view m_text;
    const Line& m_line;
};

}  // namespace

// Lines are counted from 1, including blank and comment lines, so that errors match what an editor
// shows.
Script parseScript(std::string_view text) {
    Script script;
    int lineNumber = 0;
    std::size_t pos = 0;
    // The bound includes text.size() so that the position just after a final newline is still
    // valid; it yields one last empty line, which is skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view lineText = text.substr(pos, end - pos);
        ++lineNumber;
        pos = end + 1;

        Line line;
        if (auto e = lex(lineText, line)) {
            script.commands.clear();
            script.error = ScriptError{lineNumber, *e};
            return script;
        }
        if (line.tokens.empty()) {
            if (end == text.size()) break;
            continue;
        }
        ScriptCommand command;
        command.line = lineNumber;
        if (auto e = LineParser(lineText, line).parse(command)) {
            script.commands.clear();
            script.error = ScriptError{lineNumber, *e};
            return script;
        }
        script.commands.push_back(std::move(command));
        if (end == text.size()) break;
    }
    return script;
}

// Gives back the word the parser accepts for each kind, as a string literal the caller need not
// free. A new kind needs a case here and a branch in LineParser::parse.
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
    // Reached only by a value that is not one of the enumerators.
    return "?";
}

}  // namespace platform
