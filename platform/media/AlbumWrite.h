#pragma once

// One write of UIImageWriteToSavedPhotosAlbum: run() stores the picture in the album (blocking,
// on the write queue's worker) and posts the completion to the main loop. The target and the
// image move into that completion, so their last references go on the main loop, never on
// the worker: a target's destructor may touch views and other main-loop state.
//
// Each write is one piece of background work, ended by its completion.

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/PhotoAlbum.h"

namespace platform {

class AlbumWrite {
public:
    AlbumWrite(PhotoAlbum album, std::shared_ptr<UIImage> image, Id target, std::string selector,
               void* context, BackgroundWork work);

    // Once only: afterwards this write holds neither the image nor the target.
    void run();

private:
    BackgroundWork m_work;
    PhotoAlbum m_album;
    std::shared_ptr<UIImage> m_image;
    Id m_target;
    std::string m_selector;
    void* m_context;
};

}  // namespace platform
