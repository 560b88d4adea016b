#pragma once

// Photos the album could not take, so that none is dropped without a word. A failed album write
// hands its JPEG (as the album would have written it, EXIF and all) here, held for as long as
// the app keeps the picture itself (the "not saved" alert, a retry under way); once the app lets
// the picture go, or a retry saves it, it is no longer held. At quit the host keeps what is still
// held as files in a folder of the user's own (keep()), and the next start with a writable album
// brings them in as its next photos (bringIn()).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/media/PhotoAlbum.h"

namespace platform {

class UnsavedPhotos {
public:
    static UnsavedPhotos& shared();

    // $XDG_DATA_HOME/snapora/unsaved.
    static std::string defaultFolder();

    // The save of image failed; jpeg is what the album would have stored. Any thread.
    void hold(const std::shared_ptr<UIImage>& image, std::vector<std::uint8_t> jpeg);
    // The picture was saved after all. Any thread.
    void release(const UIImage* image);

    // Writes each photo still held whose picture the app still has into folder (made private;
    // files 0600, written as the album writes), says where on stderr, one line each, and holds
    // them no more. Returns the files written.
    std::vector<std::string> keep(const std::string& folder = defaultFolder());

    // Moves the photos kept in folder into the album, each as its next IMG_NNNN.JPG with its
    // bytes unchanged, and says so on stderr. One the album cannot take stays in folder (said
    // once); a file that is not a whole picture is left there. Returns the new album paths.
    static std::vector<std::string> bringIn(const std::string& folder, const PhotoAlbum& album);

private:
    struct Held {
        const UIImage* key;
        std::weak_ptr<UIImage> image;
        std::vector<std::uint8_t> jpeg;
    };

    std::mutex m_mutex;
    std::vector<Held> m_held;
};

}  // namespace platform
