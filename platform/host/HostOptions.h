#pragma once

// The command line of `snapora`:
//   snapora [--headless] [--script FILE] [--camera SOURCE] [--album DIR] [--preferences FILE]
//           [--outbox DIR] [--no-mail] [--scale N]
//   snapora --list-cameras
//   snapora --list-microphones
// Options with a value also take the form --name=VALUE.

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace platform {

struct HostOptions {
    bool headless = false;
    bool noMail = false;
    bool help = false;         // --help: print the help and stop
    bool version = false;      // --version: print the version and stop
    bool listCameras = false;  // --list-cameras: print the cameras found and stop
    bool listMicrophones = false;  // --list-microphones: print the microphones found and stop
    double scale = 0;  // window pixels per point; 0: not given (the desktop's scale decides)
    std::optional<std::string> script;
    std::optional<std::string> camera;
    std::optional<std::string> album;
    std::optional<std::string> preferences;
    std::optional<std::string> outbox;
    std::optional<std::string> microphone;   // pipewire:NAME or none
    std::optional<std::string> videoFormat;  // webm or mp4
};

inline constexpr int kMaxScale = 8;

// The usage line, without a trailing newline.
const char* hostUsage();
// What --help prints: the usage, every option, the camera sources, the keys of the window and
// the script commands; ends with a newline.
std::string hostHelp();
// What --version prints, without a trailing newline: "snapora VERSION".
std::string hostVersion();

// The lines --help gives about camera sources (one a kind of camera), each ending in a newline.
std::string cameraSourcesHelp();

// The error says what is wrong in one line ("unknown option --foo").
ErrorOr<HostOptions> parseHostOptions(const std::vector<std::string>& arguments);
ErrorOr<HostOptions> parseHostOptions(int argc, char** argv);

}  // namespace platform
