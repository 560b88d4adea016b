#pragma once

// The microphones a recording can take its sound from: PipeWire's audio sources (media.class
// Audio/Source), and which one the command line asked for (--microphone pipewire:NAME, none,
// or the default source the session manager names).

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace platform {

struct MicrophoneInfo {
    std::string name;         // node.name: pipewire:NAME opens it
    std::string description;  // node.description, else node.nick, else the name
    bool isDefault = false;   // the session's default source
};

// The audio sources PipeWire has now, in the order it lists them. An error when no PipeWire
// answers.
ErrorOr<std::vector<MicrophoneInfo>> listMicrophones();

struct MicrophoneChoice {
    enum class Kind { Default, Named, Off };
    Kind kind = Kind::Default;
    std::string name;  // a node's name or description, for Named

    // "pipewire:NAME" or "none"; the error says what is accepted.
    static ErrorOr<MicrophoneChoice> parse(const std::string& value);

    // The choice of this run (the command line's), default unless set.
    static void setCurrent(MicrophoneChoice choice);
    static MicrophoneChoice current();
};

// The node to record from for a choice, looked up among the sources listed: nothing for no
// sound, with `why` saying why (none asked for, none found, the one named missing).
std::optional<MicrophoneInfo> resolveMicrophone(const MicrophoneChoice& choice,
                                                const ErrorOr<std::vector<MicrophoneInfo>>& listed,
                                                std::string* why);

}  // namespace platform
