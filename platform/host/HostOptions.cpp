#include "platform/host/HostOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/host/KeyCommands.h"
#include "platform/media/CameraKind.h"
#include "platform/media/Microphones.h"
#include "platform/media/RecordingSettings.h"

namespace platform {

const char* hostUsage() {
    return "usage: snapora [--headless] [--script FILE] [--camera SOURCE] [--album DIR] "
           "[--preferences FILE] [--outbox DIR] [--no-mail] [--scale N] [--list-cameras] "
           "[--microphone pipewire:NAME|none] [--list-microphones] [--video-format webm|mp4] "
           "[--help] [--version]";
}

std::string hostVersion() { return std::string("snapora ") + SNAPORA_VERSION; }

std::string cameraSourcesHelp() {
    std::string help = "camera sources (--camera SOURCE):\n";
    for (const CameraKind& kind : cameraKinds()) {
        std::string usage(kind.usage);
        usage.resize(std::max<std::size_t>(usage.size() + 1, 16), ' ');
        help += "  " + usage + std::string(kind.help) + "\n";
    }
    return help +
           "  without --camera: the camera chosen last time, else the first PipeWire camera,\n"
           "  else the first V4L2 device, else the test scene. --list-cameras lists them;\n"
           "  C in the window switches to the next one.\n";
}

namespace {

// The keys, a line a deed under where they work, from the table of keys.
std::string keysHelp() {
    std::string text = "Keys in the window (F1 or ? lists them in the app too):\n";
    std::string where;
    for (const KeyHelpLine& line : keyHelpLines()) {
        if (line.where != where) text += (where = line.where) + ":\n";
        std::string keys = "  " + line.keys;
        if (keys.size() < 22)
            keys.resize(22, ' ');
        else
            keys += "\n" + std::string(22, ' ');
        text += keys + line.does + "\n";
    }
    text += "Ctrl+wheel or a pinch zooms the photo viewer; a click or a touch taps.\n";
    return text;
}

// The names `key KEY` takes, wrapped.
std::string keyNamesHelp() {
    std::string text = "KEY is a key of the window by its name:";
    std::size_t column = text.size();
    const auto& bindings = keyBindings();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::string word =
            std::string(" ") + bindings[i].name + (i + 1 < bindings.size() ? "," : ".");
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
    help += R"(

A camera: the live picture under a viewfinder mask; every photo is saved at twice the camera's
pixel count into the album, and the camera roll shows the album in a zoomable viewer.

Options (a value may also follow as --name=VALUE):
  --camera SOURCE     the camera to use (see below)
  --list-cameras      print the cameras found, one a line: the --camera value, the
                      description and the largest picture size, and stop
  --album DIR         the folder of saved photos (IMG_NNNN.JPG) and videos (IMG_NNNN.webm);
                      default: Snapora in the desktop's pictures folder (user-dirs.dirs),
                      else ~/Pictures/Snapora
  --microphone SOURCE the sound of recordings: pipewire:NAME (a PipeWire audio source, by
                      node name or description) or none; default: the default source
  --list-microphones  print the microphones found, one a line: the --microphone value and
                      the description (the default one marked), and stop
  --video-format F    webm (VP8 and Opus, the default) or mp4 (H.264, where an encoder is
                      installed); default: VIDEO_FORMAT of the preferences
  --preferences FILE  default: $XDG_CONFIG_HOME/snapora/preferences.json
  --outbox DIR        where mail goes as .eml files when no SMTP server is set up;
                      default: $XDG_DATA_HOME/snapora/outbox
  --no-mail           offer no mail
  --scale N           window pixels a point, 1 to 8 (1.5 too; headless pictures take the
                      next whole number); default: twice the desktop's scale (the Wayland
                      output's, else GDK_SCALE, else Xft.dpi / 96, else the monitor's DPI)
  --headless          no window; with --script the script drives the app on a manual clock
  --script FILE       run a script (with a window too, on the real clock)
  --help              this text
  --version           the version

)" + cameraSourcesHelp() +
            "\n" + keysHelp() + R"(
Script commands (one a line, # starts a comment):
  tap X Y [COUNT], tap @NAME [COUNT], drag X1 Y1 X2 Y2 [SECONDS], slide @NAME VALUE,
  pinch X Y SCALE, type TEXT, key KEY, rotate ORIENTATION, wait SECONDS,
  screenshot FILE.png, dump FILE.json, quit
)" + keyNamesHelp() +
            R"(

Without a display snapora runs headless with its demo script, into a temporary album.
Exit status: 0 done, 1 a failure, 2 bad usage or a bad script line.
)";
    return help;
}

ErrorOr<HostOptions> parseHostOptions(const std::vector<std::string>& arguments) {
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (name.starts_with("--")) {
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
        }
        auto flag = [&]() -> ErrorOr<void> {
            if (inlineValue) return Error(name + " takes no value");
            return {};
        };
        auto value = [&]() -> ErrorOr<std::string> {
            if (inlineValue) {
                if (inlineValue->empty()) return Error(name + " needs a value");
                return *inlineValue;
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return Error(name + " needs a value");
            return arguments[++i];
        };

        if (name == "--headless" || name == "--no-mail" || name == "--help" || name == "-h" ||
            name == "--list-cameras" || name == "--list-microphones" || name == "--version") {
            TRY(flag());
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
            auto v = TRY(value());
            if (name == "--microphone") TRY(MicrophoneChoice::parse(v));
            if (name == "--video-format" && !RecordingSettings::containerNamed(v))
                return Error("unknown video format \"" + v + "\" (webm, mp4)");
            if (name == "--camera" && !isValidCameraSource(v)) return badCameraSource(v);
            *target = std::move(v);
            continue;
        }
        if (name == "--scale") {
            auto v = TRY(value());
            const std::string& s = v;
            double scale = 0;
            auto [end, ec] =
                std::from_chars(s.data(), s.data() + s.size(), scale, std::chars_format::fixed);
            if (ec != std::errc() || end != s.data() + s.size() || !(scale >= 1) ||
                scale > kMaxScale)
                return Error("--scale must be a number from 1 to " + std::to_string(kMaxScale) +
                             " (1.5 too), not \"" + s + "\"");
            options.scale = scale;
            continue;
        }
        if (name.starts_with("-")) return Error("unknown option " + name);
        return Error("unexpected argument \"" + name + "\"");
    }
    return options;
}

ErrorOr<HostOptions> parseHostOptions(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return parseHostOptions(arguments);
}

}  // namespace platform
