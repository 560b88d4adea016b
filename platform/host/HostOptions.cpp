#include "platform/host/HostOptions.h"

#include <charconv>
#include <string_view>

namespace platform {

const char* hostUsage() {
    return "usage: snapora [--headless] [--script FILE] [--camera SOURCE] [--album DIR] "
           "[--preferences FILE] [--outbox DIR] [--no-mail] [--scale N]";
}

const char* cameraSourcesHelp() {
    return "camera sources (--camera SOURCE):\n"
           "  pipewire:NAME   a PipeWire camera, by node name or description\n"
           "  v4l2:DEVICE     a V4L2 webcam, e.g. v4l2:/dev/video0 (also under pw-v4l2)\n"
           "  folder:DIR      the photos of a folder, one a shot\n"
           "  synthetic       a drawn test scene, 2048 x 1536 (synthetic:2mp: 1600 x 1200)\n"
           "  without --camera: the camera chosen last time, else the first PipeWire camera,\n"
           "  else the first V4L2 device, else the test scene. --list-cameras lists them;\n"
           "  C in the window switches to the next one.\n";
}

bool isValidCameraSource(const std::string& source) {
    if (source == "synthetic" || source == "synthetic:2mp" || source == "synthetic:3mp")
        return true;
    for (std::string_view prefix : {"folder:", "v4l2:", "pipewire:"})
        if (source.size() > prefix.size() && source.starts_with(prefix)) return true;
    return false;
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
            name == "--list-cameras") {
            if (auto r = flag(); r.isError()) return r.error();
            if (name == "--list-cameras")
                options.listCameras = true;
            else if (name == "--headless")
                options.headless = true;
            else if (name == "--no-mail")
                options.noMail = true;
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
        if (target) {
            auto v = value();
            if (v.isError()) return v.error();
            if (name == "--camera" && !isValidCameraSource(v.value()))
                return Error(
                    "unknown camera source \"" + v.value() +
                    "\" (synthetic, synthetic:2mp, synthetic:3mp, folder:DIR, v4l2:DEVICE, "
                    "pipewire:NAME)");
            *target = v.releaseValue();
            continue;
        }
        if (name == "--scale") {
            auto v = value();
            if (v.isError()) return v.error();
            const std::string& s = v.value();
            int scale = 0;
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
            if (ec != std::errc() || end != s.data() + s.size() || scale < 1 || scale > kMaxScale)
                return Error("--scale must be a whole number from 1 to " +
                             std::to_string(kMaxScale) + ", not \"" + s + "\"");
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
