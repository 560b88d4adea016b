/*
 * The machine's catalogue is two functions: one lists the cameras afresh at each call and keeps
 * their sources, the other is openStartedCamera().
 */
#include "platform/media/CameraCatalogue.h"

#include "platform/media/CameraFactory.h"

namespace platform {

CameraCatalogue CameraCatalogue::machine() {
    return {[] {
                std::vector<std::string> sources;
                for (const CameraListing& c : listCameras()) sources.push_back(c.source);
                return sources;
            },
            openStartedCamera};
}

}  // namespace platform
