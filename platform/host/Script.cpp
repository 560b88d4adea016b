/*
 * Turns the text of a script into a list of checked commands, without running any. parseScript
 * cuts the text into lines, lex splits each line into words, and parseCommand finds the first word
 * in kCommands and calls the LineParser method named there to check the arguments and fill in the
 * command. Errors travel back as ErrorOr values through TRY, and parseScript adds the line number.
 * The first mistake ends the parse, so a caller gets either the whole script or one error.
 */
#include "platform/host/Script.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "platform/core/Localization.h"
#include "platform/host/KeyCommands.h"

namespace platform {

namespace {

// One word of a line, with its quotes, escapes and leading @ already taken off. The flags remember
// them, since a quoted 10 is not a number and a name is not plain text.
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

// Carriage return counts as space, so lines ending in CR LF parse like the others. The newline is
// absent because parseScript has already split on it.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

Error bad(std::string what) { return Error(ErrorCode::Invalid, std::move(what)); }

// Reads a quoted word from just after its opening quote; `\"` and `\\` stand for `"` and `\`.
ErrorOr<void> lexQuoted(std::string_view line, std::size_t& i, Token& token) {
    token.quoted = true;
    while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
            // The closing quote must end the word: a space, a comment or the end of the line has
            // to follow, so "a"b is refused and not read as one word or two.
            if (i < line.size() && !isSpace(line[i]) && line[i] != '#')
                return bad(_("unexpected text after a closing quote"));
            return {};
        }
        // A backslash before any other character stays as it is, so "a\n" holds a backslash and an
        // n, not a newline.
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
        token.text += c;
    }
    return bad(_("unterminated quote"));
}

ErrorOr<void> lexPlain(std::string_view line, std::size_t& i, Token& token) {
    // A # ends the word even without a space before it, so in `wait 2#pause` the argument is 2 and
    // the rest is a comment.
    while (i < line.size() && !isSpace(line[i]) && line[i] != '#') {
        if (line[i] == '"') return bad(_("a quote inside a word"));
        token.text += line[i++];
    }
    return {};
}

// Splits a line into words; a quoted word may hold spaces and '#'.
ErrorOr<Line> lex(std::string_view line) {
    Line out;
    out.end = line.size();
    for (std::size_t i = 0; i < line.size();) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') {
            out.end = i;
            break;
        }
        Token token;
        // Taken before the @ or the opening quote is skipped, because type copies its raw text
        // from this offset.
        token.start = i;
        token.isName = line[i] == '@';
        if (token.isName) ++i;
        if (i < line.size() && line[i] == '"')
            TRY(lexQuoted(line, ++i, token));
        else
            TRY(lexPlain(line, i, token));
        // Refuses both a lone @ and @"". An empty quoted word without the @ is kept, and it is for
        // each command to accept or refuse it.
        if (token.isName && token.text.empty()) return bad(_("empty name after @"));
        out.tokens.push_back(std::move(token));
    }
    return out;
}

std::optional<double> parseNumber(const Token& token) {
    if (token.quoted || token.isName || token.text.empty()) return std::nullopt;
    std::string_view s = token.text;
    // from_chars takes a minus sign but no plus, so the plus is removed by hand. The text is known
    // not to be empty here, which front() needs.
    if (s.front() == '+') s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole word must be used up, so 5px is no number. from_chars also reads inf and nan,
    // which the last test turns away.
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
    // Besides leftovers such as the .0 of 3.0, this refuses values too large for a long, which
    // from_chars reports as an error.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::string quotedWord(const Token& token) { return "\"" + token.text + "\""; }

// The words of one line after its command, parsed into the command.
class LineParser {
public:
    // Keeps a view of the text and a reference to the line, so both must outlive the parser. The
    // line needs at least its command word.
    LineParser(std::string_view text, const Line& line) : m_text(text), m_line(line) {}

    ErrorOr<void> tap(ScriptCommand& command) const {
        // The place of the optional count, which is also the highest number of arguments: 3 after
        // X Y, 2 after a name. In `tap @Close 2` the count is word 2.
        std::size_t next = 3;
        if (args() >= 1 && word(1).isName) {
            command.name = word(1).text;
            next = 2;
        } else {
            if (args() < 2) return bad(_("tap needs X Y or @NAME"));
            command.point = TRY(point(1));
        }
        if (args() > next) return bad(_("too many arguments for tap"));
        if (args() == next) {
            auto count = parseInteger(word(next));
            if (!count || *count < 1 || *count > kMaxTapCount)
                return bad(formatText(_("tap count must be a whole number from 1 to %s, not %s"),
                                      std::to_string(kMaxTapCount).c_str(),
                                      quotedWord(word(next)).c_str()));
            command.count = int(*count);
        }
        return {};
    }

    ErrorOr<void> drag(ScriptCommand& command) const {
        if (args() != 4 && args() != 5) return bad(_("drag needs X1 Y1 X2 Y2 [SECONDS]"));
        command.point = TRY(point(1));
        command.endPoint = TRY(point(3));
        command.seconds = kDefaultDragSeconds;
        if (args() == 5) {
            auto s = parseNumber(word(5));
            // Zero is refused here, while wait accepts it.
            if (!s || *s <= 0 || *s > kMaxDragSeconds)
                return bad(formatText(
                    _("drag duration must be a number of seconds above 0 and at most %s, not %s"),
                    std::to_string(int(kMaxDragSeconds)).c_str(), quotedWord(word(5)).c_str()));
            command.seconds = *s;
        }
        return {};
    }

    ErrorOr<void> slide(ScriptCommand& command) const {
        if (args() != 2 || !word(1).isName) return bad(_("slide needs @NAME VALUE"));
        command.name = word(1).text;
        auto v = parseNumber(word(2));
        if (!v)
            return bad(
                formatText(_("slide value must be a number, not %s"), quotedWord(word(2)).c_str()));
        command.number = *v;
        return {};
    }

    ErrorOr<void> pinch(ScriptCommand& command) const {
        if (args() != 3) return bad(_("pinch needs X Y SCALE"));
        command.point = TRY(point(1));
        auto s = parseNumber(word(3));
        if (!s || *s <= 0)
            return bad(formatText(_("pinch scale must be a number above 0, not %s"),
                                  quotedWord(word(3)).c_str()));
        command.number = *s;
        return {};
    }

    ErrorOr<void> type(ScriptCommand& command) const {
        if (args() == 0) return bad(_("type needs TEXT"));
        // A single quoted word gives its unescaped text, the way to type leading or trailing
        // spaces or a #.
        if (args() == 1 && word(1).quoted && !word(1).isName) {
            command.text = word(1).text;
        } else {
            // Otherwise the text is cut from the line itself, which keeps inner spacing and
            // quotes: `type a  b # note` types a, two spaces and b. The words were still lexed
            // first, so a quote inside a word, as in 5", is an error here too.
            std::string_view rest = m_text.substr(word(1).start, m_line.end - word(1).start);
            while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
            command.text = std::string(rest);
        }
        return {};
    }

    ErrorOr<void> rotate(ScriptCommand& command) const {
        if (args() != 1) return bad(_("rotate needs ORIENTATION"));
        auto o = parseInteger(word(1));
        if (!o || *o < 0 || *o > 6)
            return bad(formatText(_("orientation must be a whole number from 0 to 6, not %s"),
                                  quotedWord(word(1)).c_str()));
        command.orientation = int(*o);
        return {};
    }

    ErrorOr<void> key(ScriptCommand& command) const {
        if (args() != 1 || word(1).isName) return bad(_("key needs KEY"));
        // Checked against the table of keys while parsing, so a misspelt key stops the script
        // before its first command runs.
        if (!isKeyName(word(1).text))
            return bad(formatText(_("unknown key %s"), quotedWord(word(1)).c_str()));
        command.text = word(1).text;
        return {};
    }

    ErrorOr<void> wait(ScriptCommand& command) const {
        if (args() != 1) return bad(_("wait needs SECONDS"));
        auto s = parseNumber(word(1));
        if (!s || *s < 0 || *s > kMaxWaitSeconds)
            return bad(formatText(_("wait needs a number of seconds from 0 to %s, not %s"),
                                  std::to_string(int(kMaxWaitSeconds)).c_str(),
                                  quotedWord(word(1)).c_str()));
        command.seconds = *s;
        return {};
    }

    // screenshot and dump
    ErrorOr<void> file(ScriptCommand& command) const {
        // Shared by two commands, so the message takes the command's name from word 0.
        if (args() != 1 || word(1).isName || word(1).text.empty())
            return bad(formatText(_("%s needs FILE"), word(0).text.c_str()));
        command.text = word(1).text;
        return {};
    }

    ErrorOr<void> quit(ScriptCommand&) const {
        if (args() != 0) return bad(_("quit takes no arguments"));
        return {};
    }

private:
    // The command itself is word 0 and is not counted, so arguments run from word(1) to
    // word(args()). word does no range check; each method tests args() first.
    std::size_t args() const { return m_line.tokens.size() - 1; }
    const Token& word(std::size_t at) const { return m_line.tokens[at]; }

    // Reads two words, at and at + 1, so the caller must have made sure of both.
    ErrorOr<CGPoint> point(std::size_t at) const {
        auto x = parseNumber(word(at));
        if (!x) return bad(formatText(_("not a coordinate: %s"), quotedWord(word(at)).c_str()));
        auto y = parseNumber(word(at + 1));
        if (!y)
            return bad(formatText(_("not a coordinate: %s"), (quotedWord(word(at + 1))).c_str()));
        const CGPoint out = CGPointMake(CGFloat(*x), CGFloat(*y));
        // A number that is finite as a double, such as 1e300, can be too large for CGFloat, so the
        // result is tested again after the conversion.
        if (!std::isfinite(out.x) || !std::isfinite(out.y))
            return bad(_("coordinate out of range"));
        return out;
    }

    std::string_view m_text;
    const Line& m_line;
};

// Every command: its word, its kind and how its arguments parse.
struct CommandEntry {
    std::string_view word;
    ScriptCommandKind kind;
    ErrorOr<void> (LineParser::*parse)(ScriptCommand&) const;
};

// A new command needs a row here and a LineParser method. scriptCommandName searches the same
// rows, so parsing and naming agree.
constexpr CommandEntry kCommands[] = {
    {"tap", ScriptCommandKind::Tap, &LineParser::tap},
    {"drag", ScriptCommandKind::Drag, &LineParser::drag},
    {"slide", ScriptCommandKind::Slide, &LineParser::slide},
    {"pinch", ScriptCommandKind::Pinch, &LineParser::pinch},
    {"type", ScriptCommandKind::Type, &LineParser::type},
    {"rotate", ScriptCommandKind::Rotate, &LineParser::rotate},
    {"key", ScriptCommandKind::Key, &LineParser::key},
    {"wait", ScriptCommandKind::Wait, &LineParser::wait},
    {"screenshot", ScriptCommandKind::Screenshot, &LineParser::file},
    {"dump", ScriptCommandKind::Dump, &LineParser::file},
    {"quit", ScriptCommandKind::Quit, &LineParser::quit},
};

ErrorOr<ScriptCommand> parseCommand(std::string_view text, const Line& line, int lineNumber) {
    // Relies on the line having a word; parseScript skips blank lines and lines with only a
    // comment.
    const Token& first = line.tokens[0];
    if (first.quoted || first.isName) return bad(_("a command must come first"));
    for (const CommandEntry& entry : kCommands) {
        if (entry.word != first.text) continue;
        ScriptCommand command;
        command.kind = entry.kind;
        command.line = lineNumber;
        TRY((LineParser(text, line).*entry.parse)(command));
        return command;
    }
    return bad(formatText(_("unknown command %s"), quotedWord(first).c_str()));
}

}  // namespace

ErrorOr<Script> parseScript(std::string_view text) {
    Script script;
    int lineNumber = 0;
    std::size_t pos = 0;
    // The test is <= so that an empty last line gets its turn: "quit" with a newline is 5 long,
    // and the second pass starts at 5, finds no words and stops.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view lineText = text.substr(pos, end - pos);
        ++lineNumber;
        pos = end + 1;

        // TRANSLATORS: where in a script a mistake is, before the mistake itself.
        const std::string where = formatText(_("line %d"), lineNumber);
        auto line = lex(lineText).about(where);
        if (line.isError()) return line.releaseError();
        // Such a line adds no command but has been counted, so the numbers in messages match those
        // of an editor.
        if (line.value().tokens.empty()) {
            if (end == text.size()) break;
            continue;
        }
        auto command = parseCommand(lineText, line.value(), lineNumber).about(where);
        if (command.isError()) return command.releaseError();
        script.commands.push_back(command.releaseValue());
        if (end == text.size()) break;
    }
    return script;
}

const char* scriptCommandName(ScriptCommandKind kind) {
    for (const CommandEntry& entry : kCommands)
        if (entry.kind == kind) return entry.word.data();
    return "?";
}

}  // namespace platform
