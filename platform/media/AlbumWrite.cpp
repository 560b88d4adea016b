#include "platform/media/AlbumWrite.h"

#include "platform/core/NSError.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/RunLoop.h"
#include "platform/media/UnsavedPhotos.h"

namespace platform {

AlbumWrite::AlbumWrite(PhotoAlbum album, std::shared_ptr<UIImage> image, Id target,
                       std::string selector, void* context, BackgroundWork work)
    : m_work(std::move(work)),
      m_album(std::move(album)),
      m_image(std::move(image)),
      m_target(std::move(target)),
      m_selector(std::move(selector)),
      m_context(context) {}

void AlbumWrite::run() {
    ErrorOr<std::string, PhotoAlbumFailure> stored = PhotoAlbumFailure{
        PhotoAlbumError::EncodingFailed, "Could not save the photo: there is no picture"};
    if (m_image) {
        auto jpeg = PhotoAlbum::encode(*m_image);
        if (jpeg.isError()) {
            stored = jpeg.releaseError();
        } else {
            stored = m_album.storeEncoded(jpeg.value());
            // Not in the album: held for as long as the app keeps the picture, so that quitting
            // keeps it rather than drops it.
            if (stored.isError())
                UnsavedPhotos::shared().hold(m_image, jpeg.releaseValue());
            else
                UnsavedPhotos::shared().release(m_image.get());
        }
    }
    std::shared_ptr<NSError> error;
    if (stored.isError())
        error = NSError::create(kPhotoAlbumErrorDomain, static_cast<long>(stored.error().code),
                                stored.error().reason);
    m_work.report([image = std::move(m_image), target = std::move(m_target),
                          selector = std::move(m_selector), context = m_context,
                          error = std::move(error)]() mutable {
        if (target) {
            const Value arguments[] = {
                Value(std::static_pointer_cast<Object>(image)),
                error ? Value(std::static_pointer_cast<Object>(error)) : Value(), Value(context)};
            target->performSelector(selector, arguments);
        }
        // The photo's pictures are free once the app lets go of them: give their memory back
        // rather than keep the app at its busiest size.
        image.reset();
        releaseFreeMemorySoon();
    });
}

}  // namespace platform
