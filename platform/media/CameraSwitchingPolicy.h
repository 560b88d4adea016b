#pragma once

// Which camera the camera screen goes on with, and what is said of it: the next one in turn
// for the C key (remembered as the user's choice), the first other one that starts for a
// camera that was lost (one line on stderr: which, why, and what comes instead), the test
// scene when there is none (said on the viewfinder while it lasts, "No camera found: test
// scene"). A camera lost since a picture was last shown is not taken again in its place, so
// two cameras that never deliver are not taken in turn for ever.
//
// While the test scene stands in for lost cameras, the ones still there (they stopped sending,
// or never began: not unplugged) are tried again kRetrySeconds apart, up to kRetries times
// each: a camera taken again a moment after its last use may send nothing until it has
// rested, as PipeWire nodes made by GStreamer do. The first that delivers takes the scene's
// place.

#include <memory>
#include <string>
#include <vector>

#include "platform/media/CameraCatalogue.h"
#include "platform/media/CameraDevice.h"

namespace platform {

class CameraSwitchingPolicy {
public:
    static constexpr int kRetries = 3;
    static constexpr double kRetrySeconds = 6;

    struct Switch {
        std::shared_ptr<CameraDevice> camera;  // started; never null
        std::string notice;                    // for the viewfinder, for a while
        bool testScene = false;                // the camera is the test scene
    };

    explicit CameraSwitchingPolicy(CameraCatalogue cameras) : m_cameras(std::move(cameras)) {}

    // The C key: the camera after `current`, which stops.
    Switch next(const std::shared_ptr<CameraDevice>& current);
    // A camera chosen by its source (a panel's list): it starts first, and only then does
    // `current` stop, so one that cannot start leaves `current` in use; the error says why.
    // Remembered as the user's choice, as the C key's is.
    ErrorOr<Switch> choose(const std::shared_ptr<CameraDevice>& current, const std::string& source);
    // `lost` (named `name`) failed for `why`: it stops, and another takes its place.
    Switch replaceLost(const std::shared_ptr<CameraDevice>& lost, const std::string& name,
                       const std::string& why);
    // A picture came from the camera in use: the cameras lost before may be tried again.
    void pictureArrived() { m_lost.clear(); }
    // Whether the camera of `source` was the last lost, and said so: a shot lost with it is
    // not said again.
    bool wasLost(const std::string& source) const { return !source.empty() && source == m_said; }

    // The first lost camera still there, started again; null when none is left to try.
    std::shared_ptr<CameraDevice> retryLost();
    // A camera tried again delivers: it is the camera in use now, in the test scene's place.
    Switch retried(const std::shared_ptr<CameraDevice>& camera);
    // One tried again that did not deliver: it stops.
    void retryFailed(const std::shared_ptr<CameraDevice>& camera);
    bool hasRetries() const { return !m_retries.empty(); }

private:
    enum class Which { AfterCurrent, ReplacingLost };
    Switch switchFrom(const std::shared_ptr<CameraDevice>& current, Which which,
                      const std::string& lostName, const std::string& why);
    // The camera after `current` (or for a lost one, the first that is not it) that starts,
    // skipping those lost a moment ago; the test scene when none does.
    std::shared_ptr<CameraDevice> open(const std::string& current, Which which,
                                       std::vector<std::string>& skipped);

    CameraCatalogue m_cameras;
    std::vector<std::string> m_lost;
    struct Retry {
        std::string source;
        int left = kRetries;
    };
    std::vector<Retry> m_retries;
    std::string m_said;  // the source of the camera whose loss was said last
};

}  // namespace platform
