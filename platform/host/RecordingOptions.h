#pragma once

// The command line's part in recording: --microphone and --video-format for the run, and
// --list-microphones.

#include "platform/host/HostOptions.h"

namespace platform {

// Sets the run's microphone and video format from the options (already checked by the parser).
void applyRecordingOptions(const HostOptions& options);

// --list-microphones: one a line, "pipewire:NAME  DESCRIPTION" with "(default)" after the
// default source; why none could be listed on stderr. The exit status.
int listMicrophonesCommand();

}  // namespace platform
