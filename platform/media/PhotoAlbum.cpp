#include "platform/media/PhotoAlbum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/core/TrashFolders.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/media/MediaConfiguration.h"
#include "platform/media/RecordingFile.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The lambda takes unsigned char because tolower() is undefined for negative values, which bytes
// of UTF-8 names can be. The length stays the same, so offsets found in the result also fit the
// original.
std::string lower(std::string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool isPhotoFile(std::string_view name) {
    const std::string n = lower(name);
    return n.ends_with(".jpg") || n.ends_with(".jpeg") || n.ends_with(".png") ||
           PhotoAlbum::isVideoFile(name);
}

// The extension of a numbered name ("jpg", "webm"), lower case.
std::string_view numberedExtension(std::string_view lowered) {
    for (std::string_view extension : {".jpg", ".webm", ".mp4"})
        if (lowered.ends_with(extension)) return extension.substr(1);
    return {};
}

// A used-up quota counts as a full disk and a read-only file system as a refused permission; any
// other code is a plain write failure.
PhotoAlbumError classify(const Error& error) {
    switch (error.systemError()) {
        case ENOSPC:
        case EDQUOT:
            return PhotoAlbumError::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return PhotoAlbumError::PermissionDenied;
        default:
            return PhotoAlbumError::WriteFailed;
    }
}

// Numbers go up from the highest below this bound; a stray name above it (IMG_999999999.JPG)
// does not move them. Should they ever reach it, the lowest free number is taken instead, so
// numbering never ends, and every name stays one photoNumber() reads.
constexpr long kNumberBound = 100'000'000;

// The number for the next photo, from one look at the folder.
long nextNumber(const std::string& directory) {
    std::vector<long> taken;
    long highest = 0;
    auto take = [&](const std::string& name) {
        if (auto n = PhotoAlbum::photoNumber(name)) {
            taken.push_back(*n);
            if (*n < kNumberBound) highest = std::max(highest, *n);
        }
    };
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        take(it->path().filename().string());
    // A photo in the trash keeps its number, so that restoring it puts it back under its name.
    for (const TrashRecord& record : trashRecordsFrom(directory, "img_"))
        take(fs::path(record.originalPath).filename().string());
    if (highest + 1 < kNumberBound) return highest + 1;
    std::sort(taken.begin(), taken.end());
    long lowest = 1;
    for (long n : taken) {
        if (n > lowest) break;
        if (n == lowest) ++lowest;
    }
    return lowest;
}

// Gives the picture (or video) written at `from` (fd, flushed here) the next number's name with
// that extension; link() never replaces a photo another writer has just saved.
std::optional<std::string> linkAsNextPhoto(const std::string& directory, const std::string& from,
                                           int fd, std::string_view extension = "JPG") {
    if (::fsync(fd) != 0) return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            (fs::path(directory) / PhotoAlbum::mediaName(nextNumber(directory), extension))
                .string();
        if (::link(from.c_str(), path.c_str()) == 0) {
            if (int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return path;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Fills the vector to the size it already has. pread() takes its own offset, so the descriptor's
// position neither matters nor moves; an end of file before the last byte counts as failure.
bool readWhole(int fd, std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::atomic<bool>& reportsSaves() {
    static std::atomic<bool> on{false};
    return on;
}

}  // namespace

void PhotoAlbum::setReportsSaves(bool on) { reportsSaves() = on; }

PhotoAlbum::PhotoAlbum(std::string directory) : m_directory(std::move(directory)) {}

PhotoAlbum PhotoAlbum::current() { return PhotoAlbum(MediaConfiguration::albumDirectory()); }

std::optional<long> PhotoAlbum::photoNumber(std::string_view name) {
    const std::string n = lower(name);
    const std::string_view extension = numberedExtension(n);
    if (extension.empty() || name.size() < 6 + extension.size() || !n.starts_with("img_"))
        return std::nullopt;
    const std::string_view digits =
        std::string_view(name).substr(4, name.size() - 5 - extension.size());
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return value;
}

std::string PhotoAlbum::photoName(long number) { return mediaName(number, "JPG"); }

std::string PhotoAlbum::mediaName(long number, std::string_view extension) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04ld.", number);
    return name + std::string(extension);
}

bool PhotoAlbum::isVideoFile(std::string_view name) {
    const std::string n = lower(name);
    return n.ends_with(".webm") || n.ends_with(".mp4");
}

ErrorOr<std::string> PhotoAlbum::storeRecording(const std::string& temporary, int fd,
                                                std::string_view extension) const {
    auto path = linkAsNextPhoto(m_directory, temporary, fd, extension);
    if (!path) return Error::fromErrno(errno ? errno : EIO, m_directory, _("naming the recording"));
    ::unlink(temporary.c_str());
    if (reportsSaves().load(std::memory_order_relaxed))
        std::fprintf(stderr, "snapora: album: saved %s\n", path->c_str());
    return std::move(*path);
}

// Numbered photos come first, by value, then the others from oldest to newest: IMG_0002.JPG,
// IMG_0010.JPG, holiday.png. An unreadable folder gives an empty list.
std::vector<std::string> PhotoAlbum::photos() const {
    struct Entry {
        std::string path;
        std::optional<long> number;
        fs::file_time_type mtime;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(m_directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".") || !isPhotoFile(name)) continue;
        // Kept apart from ec, so that trouble with one file skips or misdates that file alone and
        // does not end the listing.
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        // Only photos without a number are ordered by time: the others need no stat.
        auto number = photoNumber(name);
        auto mtime = number ? fs::file_time_type() : it->last_write_time(fileError);
        entries.push_back({it->path().string(), number, mtime});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.number.has_value() != b.number.has_value()) return a.number.has_value();
        if (a.number && *a.number != *b.number) return *a.number < *b.number;
        if (!a.number && a.mtime != b.mtime) return a.mtime < b.mtime;
        // The path settles ties, such as IMG_2.JPG beside IMG_0002.JPG, so the order does not
        // depend on how the folder is read.
        return a.path < b.path;
    });
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (auto& e : entries) paths.push_back(std::move(e.path));
    return paths;
}

std::string exifDateTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

// The camera's tags for a photo of that picture; the shot's own when a camera took it.
static ExifCameraTags cameraTags(const CGImageRef& upright) {
    const ShotRecord shot = MediaConfiguration::lastShot();
    ExifCameraTags tags;
    tags.make = shot.make;
    tags.model = shot.model;
    tags.dateTimeOriginal = shot.dateTimeOriginal;
    tags.pixelWidth = upright->width();
    tags.pixelHeight = upright->height();
    return tags;
}

namespace {

PhotoAlbumFailure failure(PhotoAlbumError code, const std::string& reason) {
    // Scripted runs hear of each photo not saved, as they hear of each one saved.
    if (reportsSaves().load(std::memory_order_relaxed))
        std::fprintf(stderr, "snapora: album: not saved: %s\n", reason.c_str());
    return PhotoAlbumFailure{code, formatText(_("Could not save the photo: %s"), reason.c_str())};
}

}  // namespace

ErrorOr<std::vector<std::uint8_t>, PhotoAlbumFailure> PhotoAlbum::encode(const UIImage& image) {
    CGImageRef upright = uprightImage(image.CGImage(), image.imageOrientation());
    if (!upright) return failure(PhotoAlbumError::EncodingFailed, _("the picture has no pixels"));
    JPEGOptions options;
    options.quality = 92;
    options.exifDateTime = exifDateTimeNow();
    options.exifSoftware = "Snapora";
    options.exifCamera = cameraTags(upright);
    auto jpeg = encodeJPEG(upright, options);
    upright.reset();
    if (jpeg.isError()) return failure(PhotoAlbumError::EncodingFailed, jpeg.error().message());
    return jpeg.releaseValue();
}

ErrorOr<std::string, PhotoAlbumFailure> PhotoAlbum::store(const UIImage& image) const {
    auto jpeg = encode(image);
    if (jpeg.isError()) return jpeg.releaseError();
    return storeEncoded(jpeg.value());
}

ErrorOr<std::string, PhotoAlbumFailure> PhotoAlbum::storeEncoded(
    std::span<const std::uint8_t> jpeg) const {
    if (auto made = createDirectories(m_directory); made.isError()) {
        const PhotoAlbumError code = classify(made.error()) == PhotoAlbumError::DiskFull
                                         ? PhotoAlbumError::DiskFull
                                         : PhotoAlbumError::FolderNotCreatable;
        return failure(code, formatText(_("the album folder cannot be created: %s"),
                                        made.error().message().c_str()));
    }

    // Another writer may take the name between the look and the write: look again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            (fs::path(m_directory) / photoName(nextNumber(m_directory))).string();
        auto written = writeFileAtomically(path, jpeg, ReplaceExisting::No);
        if (!written.isError()) {
            if (reportsSaves().load(std::memory_order_relaxed))
                std::fprintf(stderr, "snapora: album: saved %s\n", path.c_str());
            return path;
        }
        if (written.error().isSystem(EEXIST)) continue;
        return failure(classify(written.error()), written.error().message());
    }
    return failure(PhotoAlbumError::WriteFailed,
                   formatText(_("%s: no free photo name"), m_directory.c_str()));
}

std::vector<std::string> PhotoAlbum::recoverLeftovers() const {
    std::vector<std::string> recovered;
    recoverTemporaries(m_directory, [&](const TemporaryFile& file) {
        // A recording cut short plays up to where it stopped: it is kept.
        if (isVideoFile(file.target) && photoNumber(file.target)) {
            bool drop = false;
            if (auto path = recoverRecording(*this, file, &drop)) {
                recovered.push_back(std::move(*path));
                return true;
            }
            return drop;
        }
        // Only our own photo writes leave temporaries here; whatever does not decode whole is
        // a part of a picture and goes.
        if (!photoNumber(file.target) || file.size <= 0 ||
            static_cast<std::uint64_t>(file.size) > kMaxImageFileBytes)
            return true;
        std::vector<std::uint8_t> bytes;
        try {
            bytes.resize(static_cast<std::size_t>(file.size));
        } catch (const std::bad_alloc&) {
            return false;  // kept for a later try
        }
        if (!readWhole(file.fd, bytes) || decodeImage(bytes).isError()) return true;
        // The name it was meant for may have been taken since; it gets a new one.
        if (auto path = linkAsNextPhoto(m_directory, file.path, file.fd)) {
            std::fprintf(stderr, "snapora: album: recovered an unfinished save as %s\n",
                         path->c_str());
            recovered.push_back(std::move(*path));
            return true;
        }
        return false;
    });
    return recovered;
}

}  // namespace platform
