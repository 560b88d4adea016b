#include "platform/media/PhotoAlbum.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/media/MediaConfiguration.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool isPhotoFile(std::string_view name) {
    const std::string n = lower(name);
    return n.ends_with(".jpg") || n.ends_with(".jpeg") || n.ends_with(".png");
}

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

long highestNumber(const std::string& directory) {
    long highest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (auto n = PhotoAlbum::photoNumber(it->path().filename().string()))
            highest = std::max(highest, *n);
    return highest;
}

}  // namespace

PhotoAlbum::PhotoAlbum(std::string directory) : m_directory(std::move(directory)) {}

PhotoAlbum PhotoAlbum::current() { return PhotoAlbum(MediaConfiguration::albumDirectory()); }

std::optional<long> PhotoAlbum::photoNumber(std::string_view name) {
    if (name.size() < 9) return std::nullopt;
    const std::string n = lower(name);
    if (!n.starts_with("img_") || !n.ends_with(".jpg")) return std::nullopt;
    const std::string_view digits = std::string_view(name).substr(4, name.size() - 8);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return value;
}

std::string PhotoAlbum::photoName(long number) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04ld.JPG", number);
    return name;
}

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

std::optional<std::string> PhotoAlbum::store(const UIImage& image,
                                             PhotoAlbumFailure* failure) const {
    auto fail = [&](PhotoAlbumError code, std::string reason) -> std::optional<std::string> {
        if (failure) *failure = {code, "Could not save the photo: " + std::move(reason)};
        return std::nullopt;
    };
    CGImageRef upright = uprightImage(image.CGImage(), image.imageOrientation());
    if (!upright) return fail(PhotoAlbumError::EncodingFailed, "the picture has no pixels");
    JPEGOptions options;
    options.quality = 92;
    options.exifDateTime = exifDateTimeNow();
    options.exifSoftware = "Snapora";
    auto jpeg = encodeJPEG(upright, options);
    upright.reset();
    if (jpeg.isError()) return fail(PhotoAlbumError::EncodingFailed, jpeg.error().message());

    if (auto made = createDirectories(m_directory); made.isError()) {
        const PhotoAlbumError code = classify(made.error()) == PhotoAlbumError::DiskFull
                                         ? PhotoAlbumError::DiskFull
                                         : PhotoAlbumError::FolderNotCreatable;
        return fail(code, "the album folder cannot be created: " + made.error().message());
    }

    // Another writer may take a name between the scan and the write: try the next one.
    long number = highestNumber(m_directory) + 1;
    for (int attempt = 0; attempt < 1000; ++attempt, ++number) {
        const std::string path = (fs::path(m_directory) / photoName(number)).string();
        auto written = writeFileAtomically(path, jpeg.value(), ReplaceExisting::No);
        if (!written.isError()) return path;
        if (written.error().isSystem(EEXIST)) continue;
        return fail(classify(written.error()), written.error().message());
    }
    return fail(PhotoAlbumError::WriteFailed, m_directory + ": no free photo name");
}

}  // namespace platform
