#include "platform/media/CameraFactory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/FolderCamera.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/V4L2Camera.h"

namespace platform {

ErrorOr<std::shared_ptr<CameraDevice>> openCamera(std::string_view source) {
    if (source == "synthetic" || source == "synthetic:3mp")
        return std::shared_ptr<CameraDevice>(SyntheticCamera::create({2048, 1536}));
    if (source == "synthetic:2mp")
        return std::shared_ptr<CameraDevice>(SyntheticCamera::create({1600, 1200}));
    if (source.starts_with("folder:")) {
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
    return Error("unknown camera source \"" + std::string(source) +
                 "\" (synthetic, synthetic:2mp, synthetic:3mp, folder:DIR, v4l2:DEVICE)");
}

std::shared_ptr<CameraDevice> openDefaultCamera() {
    std::vector<std::string> devices;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("video")) devices.push_back(it->path().string());
    }
    std::sort(devices.begin(), devices.end());
    std::string firstFailure;
    for (const std::string& device : devices) {
        auto camera = V4L2Camera::open(device);
        if (!camera.isError()) return camera.releaseValue();
        if (firstFailure.empty()) firstFailure = camera.error().message();
    }
    if (!firstFailure.empty())
        std::fprintf(stderr, "snapora: %s; using the synthetic camera\n", firstFailure.c_str());
    return SyntheticCamera::create({2048, 1536});
}

}  // namespace platform
