#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"

#include "platform/core/RunLoop.h"
#include "platform/media/AlbumWrite.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/WorkQueue.h"

namespace {

// One queue for every write, so completions come in the order the writes started. Never
// destroyed: a write still running at exit must not meet a dead run loop.
platform::WorkQueue& writeQueue() {
    static auto* queue = new platform::WorkQueue;
    return *queue;
}

}  // namespace

void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image, Id target, std::string selector,
                                    void* context) {
    writeQueue().add([write = platform::AlbumWrite(
                          platform::PhotoAlbum::current(), std::move(image), std::move(target),
                          std::move(selector), context, RunLoop::main().startBackgroundWork())]() mutable {
        write.run();
    });
}
