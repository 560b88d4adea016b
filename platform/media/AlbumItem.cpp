/*
 * Decodes an album file in one of two ways, chosen by PhotoAlbum::isVideoFile(); a failed decode
 * returns its error through TRY and no item.
 */
#include "platform/media/AlbumItem.h"

#include "platform/media/PhotoAlbum.h"
#include "platform/media/ThumbnailCache.h"
#include "platform/media/VideoInfo.h"

namespace platform {

ErrorOr<AlbumItem> readAlbumItem(const std::string& path) {
    AlbumItem item;
    if (PhotoAlbum::isVideoFile(path)) {
        item.picture.image = TRY(decodeVideoFrame(path, 0));
        item.videoURL = ThumbnailCache::uriForPath(path);
    } else {
        item.picture = TRY(decodeImageFile(path));
    }
    return item;
}

}  // namespace platform
