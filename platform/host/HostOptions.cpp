#include "platform/host/HostOptions.h"

#include <charconv>
#include <string_view>

namespace platform {

const char* hostUsage() {
    return "usage: snapora [--headless] [--script FILE] [--camera SOURCE] [--album DIR] "
           "[--preferences FILE] [--outbox DIR] [--no-mail] [--scale N]";
}

bool isValidCameraSource(const std::string& source) {
    if (source == "synthetic" || source == "synthetic:2mp" || source == "synthetic:3mp")
        return true;
    for (std::string_view prefix : {"folder:", "v4l2:"})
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

        if (name == "--headless" || name == "--no-mail" || name == "--help" || name == "-h") {
            TRY(flag());
            if (name == "--headless")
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
            auto v = TRY(value());
            if (name == "--camera" && !isValidCameraSource(v))
                return Error(
                    "unknown camera source \"" + v +
                    "\" (synthetic, synthetic:2mp, synthetic:3mp, folder:DIR, v4l2:DEVICE)");
            *target = std::move(v);
            continue;
        }
        if (name == "--scale") {
            auto v = TRY(value());
            const std::string& s = v;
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
