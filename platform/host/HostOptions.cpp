/*
 * Turns the command line into a HostOptions value and puts together the texts that --help and
 * --version print. Parsing walks the arguments once from left to right, returns at the first
 * error, and otherwise just records what was asked: printing and stopping are the caller's part.
 * The help text is joined from fixed, translated blocks and from blocks generated out of
 * cameraKinds() and the table of keys, so a new camera kind or key shows up by itself, while a new
 * option has to be added by hand to the usage, the help and the parser.
 */
#include "platform/host/HostOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/core/Localization.h"
#include "platform/host/KeyCommands.h"
#include "platform/media/CameraKind.h"
#include "platform/media/Microphones.h"
#include "platform/media/RecordingSettings.h"

namespace platform {

const char* hostUsage() {
    return _(
        "usage: snapora [--headless] [--script FILE] [--camera SOURCE] [--album DIR] "
        "[--preferences FILE] [--outbox DIR] [--no-mail] [--scale N] [--list-cameras] "
        "[--microphone pipewire:NAME|none] [--list-microphones] [--video-format webm|mp4] "
        "[--help] [--version]");
}

// The left side is made a std::string first, so that + joins text instead of working on two char
// pointers.
std::string hostVersion() { return std::string("snapora ") + SNAPORA_VERSION; }

std::string cameraSourcesHelp() {
    std::string help = _("camera sources (--camera SOURCE):\n");
    for (const CameraKind& kind : cameraKinds()) {
        // Translated before it is measured: the padding below has to fit the text that is printed,
        // not the English one.
        std::string usage = translate(std::string(kind.usage));
        // In a column of its own: 16 letters wide, however many bytes a letter takes.
        const auto letters = static_cast<std::size_t>(std::ranges::count_if(
            usage, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        // A usage of 10 letters gets 6 spaces; one of 15 or more gets a single space, so it still
        // stands apart from its description. The test also keeps the unsigned 16 - letters from
        // wrapping round for a long usage.
        usage.append(letters < 15 ? 16 - letters : 1, ' ');
        help += "  " + usage + translate(std::string(kind.help)) + "\n";
    }
    return help + _("  without --camera: the camera chosen last time, else the first PipeWire "
                    "camera,\n"
                    "  else the first V4L2 device (never an infrared or a virtual one), else the "
                    "test\n"
                    "  scene. --list-cameras lists them; C in the window switches to the next "
                    "one.\n"
                    "  Each camera opens at the size, rate and picture controls last chosen for "
                    "it.\n");
}

namespace {

// The characters of UTF-8 text (its continuation bytes are no column of their own).
std::size_t utf8Columns(const std::string& text) {
    std::size_t n = 0;
    // A continuation byte has 10 as its top two bits, so masking it with 0xC0 leaves 0x80. "ü" is
    // the bytes C3 BC and adds 1 + 0. Code points are counted, so a double-width character is
    // still one column here.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The keys, a line a deed under where they work, from the table of keys.
std::string keysHelp() {
    std::string text = _("Keys in the window (F1 or ? lists them in the app too):\n");
    // The heading printed last; empty at first, so the first line brings its own heading.
    std::string where;
    for (const KeyHelpLine& line : keyHelpLines()) {
        // The assignment inside the expression remembers the new heading while printing it. Keys
        // of one place have to stand together in keyBindings(), else their heading is printed
        // again.
        if (line.where != where) text += (where = line.where) + ":\n";
        // Columns by characters, not bytes ("Strg+Links" and "Entf" are as wide in German).
        std::string keys = "  " + line.keys;
        const std::size_t width = utf8Columns(keys);
        // The width includes the indent of two: "  F1, ?" is 7 columns and gets 15 spaces. Keys of
        // 22 columns or more stay on a line of their own, and the description starts at the same
        // column on the next one.
        if (width < 22)
            keys.append(22 - width, ' ');
        else
            keys += "\n" + std::string(22, ' ');
        text += keys + line.does + "\n";
    }
    // These gestures are not in the table of keys, so they are added by hand.
    text += _("Ctrl+wheel or a pinch zooms the photo viewer; a click or a touch taps.\n");
    return text;
}

// The names `key KEY` takes, wrapped.
std::string keyNamesHelp() {
    // Lists the bindings' untranslated names, because performKey() compares a script's KEY with
    // exactly these; keysHelp() shows the translated labels instead.
    std::string text = _("KEY is a key of the window by its name:");
    std::size_t column = utf8Columns(text);
    const auto& bindings = keyBindings();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::string word =
            std::string(" ") + bindings[i].name + (i + 1 < bindings.size() ? "," : ".");
        // Breaks before a word that would pass column 96: at column 90, " Escape," with its 8
        // characters would reach 98. Counting bytes is enough for the names, which are plain
        // ASCII. The word keeps its leading space, so a wrapped line starts one column in.
        if (column + word.size() > 96) {
            text += "\n";
            column = 0;
        }
        text += word;
        column += word.size();
    }
    return text;
}

}  // namespace

std::string hostHelp() {
    std::string help = hostUsage();
    // The usage has no newline of its own: the first one ends its line, the second leaves a blank
    // line.
    help += "\n\n";
    help += _(
        "A camera: the live picture under a viewfinder mask; every photo is saved at twice the "
        "camera's\n"
        "pixel count into the album, and the camera roll shows the album in a zoomable viewer.\n");
    help += "\n";
    // TRANSLATORS: keep the options (--camera, ...) and the variables ($XDG_CONFIG_HOME, ...)
    // as they are, and the descriptions in their column.
    help += _(
        "Options (a value may also follow as --name=VALUE):\n"
        "  --camera SOURCE     the camera to use (see below)\n"
        "  --list-cameras      print the cameras found, one a line: the --camera value, the\n"
        "                      description and the size it is used at, or why it cannot be used\n"
        "                      (infrared and virtual cameras last, marked so), and stop\n"
        "  --album DIR         the folder of saved photos (IMG_NNNN.JPG) and videos "
        "(IMG_NNNN.webm);\n"
        "                      default: Snapora in the desktop's pictures folder "
        "(user-dirs.dirs),\n"
        "                      else ~/Pictures/Snapora\n"
        "  --microphone SOURCE the sound of recordings: pipewire:NAME (a PipeWire audio source, "
        "by\n"
        "                      node name or description) or none; default: the default source\n"
        "  --list-microphones  print the microphones found, one a line: the --microphone value "
        "and\n"
        "                      the description (the default one marked), and stop\n"
        "  --video-format F    webm (VP8 and Opus, the default) or mp4 (H.264, where an encoder "
        "is\n"
        "                      installed); default: VIDEO_FORMAT of the preferences\n"
        "  --preferences FILE  default: $XDG_CONFIG_HOME/snapora/preferences.json\n"
        "  --outbox DIR        where mail goes as .eml files when no SMTP server is set up;\n"
        "                      default: $XDG_DATA_HOME/snapora/outbox\n"
        "  --no-mail           offer no mail\n"
        "  --scale N           window pixels a point, 1 to 8 (1.5 too; headless pictures take the\n"
        "                      next whole number); default: twice the desktop's scale (the "
        "Wayland\n"
        "                      output's, else GDK_SCALE, else Xft.dpi / 96, else the monitor's "
        "DPI)\n"
        "  --headless          no window; with --script the script drives the app on a manual "
        "clock\n"
        "  --script FILE       run a script (with a window too, on the real clock)\n"
        "  --help              this text\n"
        "  --version           the version\n");
    help += "\n";
    help += cameraSourcesHelp();
    // keysHelp() already ends its last line, so the newline after it makes a blank one;
    // keyNamesHelp() further down does not, and needs two.
    help += "\n" + keysHelp() + "\n";
    // TRANSLATORS: keep the commands (tap, drag, ...) as they are: scripts are written with
    // them in every language. Their arguments (X, COUNT, SECONDS, ...) may be translated.
    help +=
        _("Script commands (one a line, # starts a comment):\n"
          "  tap X Y [COUNT], tap @NAME [COUNT], drag X1 Y1 X2 Y2 [SECONDS], slide @NAME VALUE,\n"
          "  pinch X Y SCALE, type TEXT, key KEY, rotate ORIENTATION, wait SECONDS,\n"
          "  screenshot FILE.png, dump FILE.json, quit\n");
    help += keyNamesHelp() + "\n\n";
    help +=
        _("Without a display snapora runs headless with its demo script, into a temporary album.\n"
          "Exit status: 0 done, 1 a failure, 2 bad usage or a bad script line.\n");
    return help;
}

// An option given twice keeps its last value. --help and --version do not end the walk, so a
// mistake after them is still reported.
ErrorOr<HostOptions> parseHostOptions(const std::vector<std::string>& arguments) {
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits at the first "=", so "--album=a=b" is the option --album with the value "a=b". An
        // argument with a single dash is not split: "-h=1" ends up as an unknown option.
        if (name.starts_with("--")) {
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
        }
        // Refuses a value on a switch, as in "--headless=1", rather than dropping it.
        auto flag = [&]() -> ErrorOr<void> {
            if (inlineValue) return Error(formatText(_("%s takes no value"), name.c_str()));
            return {};
        };
        // Gets the option's value from behind the "=" or from the next argument. It may move i
        // forward, so call it once for an option.
        auto value = [&]() -> ErrorOr<std::string> {
            if (inlineValue) {
                // "--album=" is an error here and does not fall back to the next argument.
                if (inlineValue->empty())
                    return Error(formatText(_("%s needs a value"), name.c_str()));
                return *inlineValue;
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return Error(formatText(_("%s needs a value"), name.c_str()));
            // Moves i onto the value, and the loop's own ++i then steps past it. The argument is
            // taken whatever it starts with, so a value may begin with a dash.
            return arguments[++i];
        };

        if (name == "--headless" || name == "--no-mail" || name == "--help" || name == "-h" ||
            name == "--list-cameras" || name == "--list-microphones" || name == "--version") {
            TRY(flag());
            // The last branch stands for both --help and -h. A switch added to the condition above
            // needs a branch of its own, or it would ask for the help.
            if (name == "--list-cameras")
                options.listCameras = true;
            else if (name == "--list-microphones")
                options.listMicrophones = true;
            else if (name == "--headless")
                options.headless = true;
            else if (name == "--no-mail")
                options.noMail = true;
            else if (name == "--version")
                options.version = true;
            else
                options.help = true;
            continue;
        }
        // Points at the field to fill, so that one piece of code below reads, checks and stores
        // every text option; null means the argument is none of them.
        std::optional<std::string>* target = nullptr;
        if (name == "--script")
            target = &options.script;
        else if (name == "--camera")
            target = &options.camera;
        else if (name == "--album")
            target = &options.album;
        else if (name == "--preferences")
            target = &options.preferences;
        else if (name == "--outbox")
            target = &options.outbox;
        else if (name == "--microphone")
            target = &options.microphone;
        else if (name == "--video-format")
            target = &options.videoFormat;
        if (target) {
            // The checks come before the value is stored, so a bad one is reported as a usage
            // error at once.
            auto v = TRY(value());
            // Parsed just to find an error: the field keeps the text as it was given.
            if (name == "--microphone") TRY(MicrophoneChoice::parse(v));
            if (name == "--video-format" && !RecordingSettings::containerNamed(v))
                return Error(formatText(_("unknown video format \"%s\" (webm, mp4)"), v.c_str()));
            if (name == "--camera" && !isValidCameraSource(v)) return badCameraSource(v);
            *target = std::move(v);
            continue;
        }
        if (name == "--scale") {
            auto v = TRY(value());
            const std::string& s = v;
            double scale = 0;
            // Reads digits with an optional fraction, whatever the locale's decimal sign. The
            // fixed format takes no exponent: "1e0" stops at the "e" and fails the test of end
            // below.
            auto [end, ec] =
                std::from_chars(s.data(), s.data() + s.size(), scale, std::chars_format::fixed);
            // The whole text must be used up, so "2x" is refused. Written as !(scale >= 1), the
            // test also refuses "nan", for which every comparison is false.
            if (ec != std::errc() || end != s.data() + s.size() || !(scale >= 1) ||
                scale > kMaxScale)
                return Error(
                    formatText(_("--scale must be a number from 1 to %d (1.5 too), not \"%s\""),
                               static_cast<int>(kMaxScale), s.c_str()));
            // An accepted scale is at least 1, so it cannot be mistaken for the 0 that means not
            // given.
            options.scale = scale;
            continue;
        }
        // What is left matched no option. The name was already cut at "=", so "--foo=1" is
        // reported as --foo.
        if (name.starts_with("-")) return Error(formatText(_("unknown option %s"), name.c_str()));
        return Error(formatText(_("unexpected argument \"%s\""), name.c_str()));
    }
    return options;
}

ErrorOr<HostOptions> parseHostOptions(int argc, char** argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program's name. A null entry becomes an empty string, since a
    // std::string must not be built from null; the parser then refuses it, as a missing value or
    // as an unexpected argument.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return parseHostOptions(arguments);
}

}  // namespace platform
