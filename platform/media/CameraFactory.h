#pragma once

// Cameras by their command-line source (the kinds are CameraKind.h's table): opening one,
// listing those found, and the one to take when none is named. Which comes next when the
// camera in use changes is CameraSwitchingPolicy's.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/CameraKind.h"

namespace platform {

// An unknown source or a device that cannot open gives an error saying why. A camera opens
// as it was left last time: its remembered size, rate and controls (CameraMemory).
ErrorOr<std::shared_ptr<CameraDevice>> openCamera(std::string_view source);
// Opens and starts: a camera that cannot deliver is no choice. The camera list hears why one
// failed, in a person's words, or that it started.
ErrorOr<std::shared_ptr<CameraDevice>> openStartedCamera(const std::string& source);

// Every camera found, kind by kind in the table's order (PipeWire nodes, then V4L2 devices,
// then the test scene). Also says, through `notes`, why a kind of camera could not be looked
// for (PipeWire not running); each note is one line.
std::vector<CameraListing> listCameras(std::vector<std::string>* notes = nullptr);

// The camera to use when none is named: `preferred` (a source) when it is found and starts,
// else the first camera found that starts, else the test scene, with `fallbackReason` saying
// why no camera was taken.
std::shared_ptr<CameraDevice> openDefaultCamera(const std::string& preferred = {},
                                                std::string* fallbackReason = nullptr);

}  // namespace platform
