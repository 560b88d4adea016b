#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"

#include "platform/core/NSError.h"
#include "platform/core/RunLoop.h"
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
    RunLoop::main().beginBackgroundWork();
    platform::PhotoAlbum album = platform::PhotoAlbum::current();
    writeQueue().add([album = std::move(album), image = std::move(image),
                      target = std::move(target), selector = std::move(selector), context] {
        platform::PhotoAlbumFailure failure{};
        bool stored = false;
        if (image) {
            stored = album.store(*image, &failure).has_value();
        } else {
            failure = {platform::PhotoAlbumError::EncodingFailed,
                       "Could not save the photo: there is no picture"};
        }
        std::shared_ptr<NSError> error;
        if (!stored)
            error = NSError::create(platform::kPhotoAlbumErrorDomain,
                                    static_cast<long>(failure.code), failure.reason);
        RunLoop::main().post([image, target, selector, context, error] {
            if (target) {
                const Value arguments[] = {
                    Value(std::static_pointer_cast<Object>(image)),
                    error ? Value(std::static_pointer_cast<Object>(error)) : Value(),
                    Value(context)};
                target->performSelector(selector, arguments);
            }
            RunLoop::main().endBackgroundWork();
        });
    });
}
