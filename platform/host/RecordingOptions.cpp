/*
 * Carries the recording options of the command line over to the settings that recording reads, and
 * prints the microphones there are.
 */
#include "platform/host/RecordingOptions.h"

#include <cstdio>

#include "platform/core/Localization.h"
#include "platform/media/Microphones.h"
#include "platform/media/RecordingSettings.h"

namespace platform {

void applyRecordingOptions(const HostOptions& options) {
    // An option that was not given leaves its setting alone, and so does a microphone text that
    // does not parse.
    if (options.microphone)
        if (auto choice = MicrophoneChoice::parse(*options.microphone); !choice.isError())
            MicrophoneChoice::setCurrent(choice.releaseValue());
    if (options.videoFormat)
        RecordingSettings::setCommandLineContainer(
            RecordingSettings::containerNamed(*options.videoFormat));
}

int listMicrophonesCommand() {
    auto microphones = listMicrophones();
    if (microphones.isError()) {
        std::fprintf(stderr, "snapora: %s\n", microphones.error().message().c_str());
        return 0;
    }
    // Only microphones go to stdout, with tabs between the fields; messages go to stderr, so a
    // pipe reads nothing but the list.
    for (const auto& m : microphones.value())
        std::printf("pipewire:%s\t%s%s\n", m.name.c_str(), m.description.c_str(),
                    m.isDefault ? "\t(default)" : "");
    if (microphones.value().empty()) std::fprintf(stderr, _("snapora: no microphone found\n"));
    return 0;
}

}  // namespace platform
