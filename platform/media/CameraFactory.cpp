/*
 * Turns source strings into camera objects and picks a camera when the caller names none or wants
 * another. Opening goes by the prefix of the source; the listing joins PipeWire nodes and V4L2
 * devices under the same source strings, so a listed entry can be passed straight back to be
 * opened. Both choosing functions walk that list, take the first camera that opens and also
 * starts, collect the errors of the others, and end with a synthetic camera so that they have
 * something to return.
 */
#include "platform/media/CameraFactory.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/FolderCamera.h"
#include "platform/media/PipeWireCamera.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/V4L2Camera.h"

namespace platform {

namespace {

constexpr const char* kSyntheticSource = "synthetic";

// Opens and starts: a camera that cannot deliver is no choice.
ErrorOr<std::shared_ptr<CameraDevice>> openStarted(const std::string& source) {
    // TRY hands an error straight back to the caller, so a camera that opens but fails to start is
    // let go here and its start error becomes the reason reported.
    auto camera = TRY(openCamera(source));
    TRY(camera->start());
    return camera;
}

}  // namespace

ErrorOr<std::shared_ptr<CameraDevice>> openCamera(std::string_view source) {
    if (source == "synthetic" || source == "synthetic:3mp")
        return std::shared_ptr<CameraDevice>(SyntheticCamera::create({2048, 1536}));
    if (source == "synthetic:2mp")
        return std::shared_ptr<CameraDevice>(SyntheticCamera::create({1600, 1200}));
    if (source.starts_with("folder:")) {
        // The number skipped is the length of the prefix: "folder:/photos" leaves "/photos". The
        // other prefixes below are cut the same way, and an empty rest is refused before any
        // device is tried.
        const std::string directory(source.substr(7));
        if (directory.empty()) return Error("camera source folder: needs a folder");
        auto camera = TRY(FolderCamera::open(directory));
        return std::shared_ptr<CameraDevice>(std::move(camera));
    }
    if (source.starts_with("v4l2:")) {
        const std::string device(source.substr(5));
        if (device.empty()) return Error("camera source v4l2: needs a device");
        auto camera = TRY(V4L2Camera::open(device));
        return std::shared_ptr<CameraDevice>(std::move(camera));
    }
    if (source.starts_with("pipewire:")) {
        const std::string name(source.substr(9));
        if (name.empty()) return Error("camera source pipewire: needs a node name");
        auto camera = TRY(PipeWireCamera::open(name));
        return std::shared_ptr<CameraDevice>(std::move(camera));
    }
    return Error("unknown camera source \"" + std::string(source) +
                 "\" (synthetic, synthetic:2mp, synthetic:3mp, folder:DIR, v4l2:DEVICE, "
                 "pipewire:NAME)");
}

// A PipeWire failure only adds a note; the V4L2 devices are still listed. Cameras that cannot be
// used stay in the list with their problem filled in, so callers must check it before opening one.
std::vector<CameraListing> listCameras(std::vector<std::string>* notes) {
    std::vector<CameraListing> cameras;
    auto nodes = listPipeWireCameras();
    if (nodes.isError()) {
        if (notes) notes->push_back("pipewire: " + nodes.error().message());
    } else {
        for (const PipeWireNode& node : nodes.value()) {
            CameraListing c{"pipewire:" + node.name, node.description, {}, {}};
            if (auto best = chooseCameraOffer(node.offers))
                c.largest = best->size;
            else
                c.problem = "offers no picture format Snapora can convert";
            cameras.push_back(std::move(c));
        }
    }
    for (const V4L2DeviceInfo& device : listV4L2Devices()) {
        CameraListing c{"v4l2:" + device.device,
                        device.card.empty() ? device.device : device.card,
                        {},
                        device.problem};
        if (device.best) c.largest = device.best->size;
        cameras.push_back(std::move(c));
    }
    return cameras;
}

std::shared_ptr<CameraDevice> openDefaultCamera(const std::string& preferred,
                                                std::string* fallbackReason) {
    std::vector<std::string> notes;
    const auto cameras = listCameras(&notes);
    std::vector<std::string> tried;
    // The preferred source is tried only if it is in the list now, which holds just "pipewire:"
    // and "v4l2:" sources. An unlisted one is passed over without adding a reason.
    if (!preferred.empty() &&
        std::any_of(cameras.begin(), cameras.end(),
                    [&](const CameraListing& c) { return c.source == preferred; })) {
        auto camera = openStarted(preferred);
        if (!camera.isError()) return camera.releaseValue();
        tried.push_back(camera.error().message());
    }
    for (const CameraListing& c : cameras) {
        // Already tried above; a second attempt would only repeat its error in the reasons.
        if (c.source == preferred) continue;
        if (!c.problem.empty()) {
            // Keeps only the kind of camera from the source: "v4l2:/dev/video0" described as
            // "Webcam" with the problem "busy" gives "v4l2: Webcam: busy".
            tried.push_back(c.source.substr(0, c.source.find(':')) + ": " + c.description + ": " +
                            c.problem);
            continue;
        }
        auto camera = openStarted(c.source);
        if (!camera.isError()) return camera.releaseValue();
        tried.push_back(camera.error().message());
    }
    if (fallbackReason) {
        std::string why;
        for (const auto& t : tried) why += (why.empty() ? "" : "; ") + t;
        // Nothing was tried, so the list was empty. Only then do the notes of the search go into
        // the reason; otherwise the errors of the cameras themselves explain it.
        if (why.empty()) {
            why = "no PipeWire camera and no V4L2 device";
            for (const auto& n : notes) why += "; " + n;
        }
        *fallbackReason = why;
    }
    return SyntheticCamera::create({2048, 1536});
}

std::shared_ptr<CameraDevice> openNextCamera(const std::string& current,
                                             std::vector<std::string>* reasons, NextCamera which,
                                             const std::vector<std::string>& avoid) {
    std::vector<std::string> order;
    for (const CameraListing& c : listCameras()) order.push_back(c.source);
    order.push_back(kSyntheticSource);
    // Start after the current camera; one not in the list (lost, or a folder) starts at the top.
    std::size_t first = 0;
    const bool currentIsSynthetic = current.starts_with("synthetic");
    // With the order A, B, synthetic and B as current, first becomes 2 and the walk goes
    // synthetic, A, B. When the last entry is current, first equals the size and the modulo below
    // brings the walk back to the top. In place of a lost camera, first stays 0.
    if (which == NextCamera::AfterCurrent)
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == current || (currentIsSynthetic && order[i] == kSyntheticSource))
                first = i + 1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string& source = order[(first + k) % order.size()];
        // The current camera is no answer to a request for the next one, unless it is the sole
        // entry, which can only be the synthetic camera.
        if (source == current && order.size() > 1) continue;
        // The synthetic camera is exempt from the avoid list, so there is still a candidate when
        // all the real ones were just lost.
        if (source != kSyntheticSource && std::ranges::find(avoid, source) != avoid.end()) continue;
        auto camera = openStarted(source);
        if (!camera.isError()) return camera.releaseValue();
        if (reasons) reasons->push_back(camera.error().message());
    }
    return SyntheticCamera::create({2048, 1536});
}

}  // namespace platform
