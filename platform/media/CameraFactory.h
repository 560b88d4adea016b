#pragma once

// Cameras by their command-line source (the kinds are CameraKind.h's table): opening one,
// listing those found, the one to take when none is named and the next one in turn.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/CameraDevice.h"
#include "platform/media/CameraKind.h"

namespace platform {

// An unknown source or a device that cannot open gives an error saying why.
ErrorOr<std::shared_ptr<CameraDevice>> openCamera(std::string_view source);

// Every camera found, kind by kind in the table's order (PipeWire nodes, then V4L2 devices,
// then the test scene). Also says, through `notes`, why a kind of camera could not be looked
// for (PipeWire not running); each note is one line.
std::vector<CameraListing> listCameras(std::vector<std::string>* notes = nullptr);

// The camera to use when none is named: `preferred` (a source) when it is found and starts,
// else the first camera found that starts, else the test scene, with `fallbackReason` saying
// why no camera was taken.
std::shared_ptr<CameraDevice> openDefaultCamera(const std::string& preferred = {},
                                                std::string* fallbackReason = nullptr);

// Which camera openNextCamera looks for: the one after `current` in the list above (the
// test scene comes last, then the list starts over), or, in place of a camera that was lost,
// the first one of the list that is not it.
enum class NextCamera { AfterCurrent, ReplacingLost };

// Skips cameras that do not open and start, and the sources in `avoid` (cameras lost a moment
// ago); `reasons` collects why each skipped one was skipped. Never null: the test scene
// always opens.
std::shared_ptr<CameraDevice> openNextCamera(const std::string& current,
                                             std::vector<std::string>* reasons = nullptr,
                                             NextCamera which = NextCamera::AfterCurrent,
                                             const std::vector<std::string>& avoid = {});

}  // namespace platform
