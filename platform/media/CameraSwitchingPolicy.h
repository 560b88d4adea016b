#pragma once

// Which camera the camera screen goes on with, and what is said of it: the next one in turn
// for the C key (remembered as the user's choice), the first other one that starts for a
// camera that was lost (one line on stderr: which, why, and what comes instead), the test
// scene when there is none (said on the viewfinder while it lasts, "No camera found: test
// scene"). A camera lost since a picture was last shown is not taken again in its place, so
// two cameras that never deliver are not taken in turn for ever.

#include <memory>
#include <string>
#include <vector>

#include "platform/media/CameraDevice.h"

namespace platform {

class CameraSwitchingPolicy {
public:
    struct Switch {
        std::shared_ptr<CameraDevice> camera;  // started; never null
        std::string notice;                    // for the viewfinder, for a while
    };

    // The C key: the camera after `current`, which stops.
    Switch next(const std::shared_ptr<CameraDevice>& current);
    // `lost` (named `name`) failed for `why`: it stops, and another takes its place.
    Switch replaceLost(const std::shared_ptr<CameraDevice>& lost, const std::string& name,
                       const std::string& why);
    // A picture came from the camera in use: the cameras lost before may be tried again.
    void pictureArrived() { m_lost.clear(); }
    // The reason of the last loss said, so a shot lost with the camera is not said again.
    const std::string& lastLoss() const { return m_lastLoss; }

private:
    enum class Reason { Chosen, Lost };
    Switch switchFrom(const std::shared_ptr<CameraDevice>& current, Reason reason,
                      const std::string& lostName, const std::string& why);

    std::vector<std::string> m_lost;
    std::string m_lastLoss;
};

}  // namespace platform
