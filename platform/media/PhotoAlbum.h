#pragma once

// The saved-photos album: a folder of JPEG (and PNG) files, and the videos recorded beside them
// (IMG_NNNN.webm or .mp4, numbered with the photos; RecordingFile writes them). Photos this system
// saves are named IMG_NNNN.JPG with a number one above the highest in the folder or in the trash
// from it (below 100,000,000: a stray higher name is passed over; past it the lowest free number
// is taken, so numbering never ends); an existing file is never replaced, and a photo in the
// trash can always be put back under its own name. Writes are atomic (temporary file, then the
// final name), so a crash leaves either the whole photo or a hidden temporary file that is not
// listed; recoverLeftovers(), when the album is opened, brings such a photo back if it is whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/graphics/UIImage.h"

namespace platform {

// NSError codes of failed album writes (domain kPhotoAlbumErrorDomain).
enum class PhotoAlbumError : long {
    DiskFull = 1,
    PermissionDenied = 2,
    FolderNotCreatable = 3,
    EncodingFailed = 4,
    WriteFailed = 5,
};

inline constexpr const char* kPhotoAlbumErrorDomain = "SnaporaPhotoAlbum";

struct PhotoAlbumFailure {
    PhotoAlbumError code;
    std::string reason;  // "Could not save the photo: <path>: No space left on device"
};

class PhotoAlbum {
public:
    explicit PhotoAlbum(std::string directory);
    // The album of MediaConfiguration::albumDirectory().
    static PhotoAlbum current();

    const std::string& directory() const { return m_directory; }

    // Scripted runs: a line "snapora: album: saved PATH" on standard error once each photo is
    // safely in place, and "snapora: album: not saved: REASON" for each that is not, so
    // whoever drives the run knows what was saved. Off by default.
    static void setReportsSaves(bool on);

    // The photos and videos, oldest first: IMG_NNNN.JPG (.webm, .mp4) by number, then the other
    // JPEG, PNG, WebM and MP4 files by modification time. Hidden files (temporary ones among them)
    // are left out. Empty when the folder does not exist.
    std::vector<std::string> photos() const;

    // Encodes the picture as it displays (orientation applied, so the file is upright) as a
    // JPEG of quality 92 with EXIF DateTime and Software "Snapora", and stores it under a new
    // name, creating the folder when missing. Blocking: the write queue calls it. Returns the
    // path written, or the failure as the completion's NSError tells it.
    ErrorOr<std::string, PhotoAlbumFailure> store(const UIImage& image) const;
    // store() in its two steps: the JPEG of the picture as the album keeps it (EXIF and all),
    // then those bytes under a new name. A scripted run hears of a failure of either as
    // "snapora: album: not saved: REASON".
    static ErrorOr<std::vector<std::uint8_t>, PhotoAlbumFailure> encode(const UIImage& image);
    ErrorOr<std::string, PhotoAlbumFailure> storeEncoded(std::span<const std::uint8_t> jpeg) const;

    // Deals with what writes killed part-way left in the folder: a temporary holding a whole,
    // decodable photo joins the album under a new name, and so does a recording cut short
    // (made whole again where it can be: RecordingFile.h); anything else is removed; a write
    // still running (here or in another process) is left alone. Blocking. Returns the paths
    // of the photos brought in.
    std::vector<std::string> recoverLeftovers() const;

    // The N of "IMG_NNNN.JPG", "IMG_NNNN.webm" or "IMG_NNNN.mp4" (any letter case): photos
    // and videos share the numbers. Nothing for other names.
    static std::optional<long> photoNumber(std::string_view fileName);
    static std::string photoName(long number);
    // "IMG_NNNN." and the extension.
    static std::string mediaName(long number, std::string_view extension);
    // A video of the album (.webm, .mp4), listed among the photos.
    static bool isVideoFile(std::string_view fileName);

    // Gives a finished recording (the temporary file at `temporary`, open as fd) the next
    // number's name with that extension ("webm"), flushed to disk; the temporary goes.
    // Blocking. Returns the path it has now.
    ErrorOr<std::string> storeRecording(const std::string& temporary, int fd,
                                        std::string_view extension) const;

private:
    std::string m_directory;
};

// EXIF DateTime text of the local time now: "YYYY:MM:DD HH:MM:SS".
std::string exifDateTimeNow();

}  // namespace platform
