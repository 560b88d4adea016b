/*
 * Keeps the encoded bytes of photos whose album write failed, first in memory and then as files
 * between runs. hold() and release() maintain a list under m_mutex, keyed by the picture's address
 * with a weak reference beside it. keep() empties that list into files, and bringIn() later moves
 * such files into an album. bringIn() works on the disk alone and takes no lock.
 */
#include "platform/media/UnsavedPhotos.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Goes by the extension in any case: "A.JPG" passes, while "jpg", ".jpg" and ".a.jpg" do not.
bool isJPEGName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.starts_with(".")) return false;
    std::string extension = name.substr(dot + 1);
    // std::tolower is undefined for negative values, which a plain char may hold, hence the
    // unsigned step.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "jpg" || extension == "jpeg";
}

}  // namespace

UnsavedPhotos& UnsavedPhotos::shared() {
    // Never destroyed: a write finishing at exit may still hand a photo over.
    static auto* photos = new UnsavedPhotos;
    return *photos;
}

std::string UnsavedPhotos::defaultFolder() { return dataHome() + "/snapora/unsaved"; }

void UnsavedPhotos::hold(const std::shared_ptr<UIImage>& image, std::vector<std::uint8_t> jpeg) {
    if (!image) return;
    std::lock_guard lock(m_mutex);
    // Pictures the app has let go of are dropped here, so the list stays as short as the
    // alerts on screen.
    std::erase_if(m_held, [&](const Held& h) { return h.image.expired() || h.key == image.get(); });
    // The erase above also removed an older entry for this picture, so a retry that fails again
    // replaces it instead of adding a second.
    m_held.push_back({image.get(), image, std::move(jpeg)});
}

void UnsavedPhotos::release(const UIImage* image) {
    std::lock_guard lock(m_mutex);
    // The key is compared, not dereferenced. Dropping expired entries too matters because a new
    // picture may get a dead one's address.
    std::erase_if(m_held, [&](const Held& h) { return h.image.expired() || h.key == image; });
}

std::vector<std::string> UnsavedPhotos::keep(const std::string& folder) {
    std::vector<Held> held;
    {
        // Taken out in one step so that hold() and release() on other threads do not wait for the
        // disk. Nothing is put back, even if a write below fails.
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
    }
    std::erase_if(held, [](const Held& h) { return h.image.expired(); });
    std::vector<std::string> kept;
    // With nothing to keep, the folder is not even created.
    if (held.empty()) return kept;
    if (auto made = createDirectories(folder, FileAccess::Private); made.isError()) {
        std::fprintf(stderr, "snapora: album: %zu photo(s) not saved are lost: %s\n", held.size(),
                     made.error().message().c_str());
        return kept;
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    int serial = 0;
    for (const Held& photo : held) {
        std::optional<Error> failed;
        // The serial runs on over photos and attempts, so two photos kept together end in "-1.jpg"
        // and "-2.jpg". A name already taken gives EEXIST and the next serial is tried; another
        // error gives this photo up.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::string path = folder + "/" + stamp + "-" + std::to_string(++serial) + ".jpg";
            auto written = writeFileAtomically(path, std::span<const std::uint8_t>(photo.jpeg),
                                               ReplaceExisting::No, FileAccess::Private);
            if (!written.isError()) {
                std::fprintf(stderr,
                             "snapora: album: a photo that could not be saved is kept in %s\n",
                             path.c_str());
                kept.push_back(path);
                failed.reset();
                break;
            }
            failed = written.releaseError();
            if (!failed->isSystem(EEXIST)) break;
        }
        if (failed)
            std::fprintf(stderr, "snapora: album: a photo not saved is lost: %s\n",
                         failed->message().c_str());
    }
    return kept;
}

std::vector<std::string> UnsavedPhotos::bringIn(const std::string& folder,
                                                const PhotoAlbum& album) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code forms do not throw: a folder that does not exist ends the loop at once and
    // leaves the list empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_regular_file(e) && isJPEGName(it->path().filename().string()))
            files.push_back(it->path().string());
    }
    // Oldest first, as they were taken: the names begin with the time they were kept.
    std::sort(files.begin(), files.end());
    std::vector<std::string> brought;
    if (files.empty()) return brought;
    // An album that cannot be made yet is no photo lost: they wait for the next start.
    if (auto made = createDirectories(album.directory()); made.isError()) {
        std::fprintf(stderr, "snapora: album: photos not saved earlier wait in %s (%s)\n",
                     folder.c_str(), made.error().message().c_str());
        return brought;
    }
    for (const std::string& file : files) {
        auto bytes = readFile(file, kMaxImageFileBytes);
        // Decoded just to see that the picture is whole; what gets stored is the bytes as read.
        if (bytes.isError() || decodeImage(bytes.value()).isError()) continue;
        // Stored before the file is removed: a stop between the two leaves a second copy, not a
        // lost photo.
        auto stored = album.storeEncoded(bytes.value());
        if (stored.isError()) {
            std::fprintf(stderr, "snapora: album: photos not saved earlier wait in %s (%s)\n",
                         folder.c_str(), stored.error().reason.c_str());
            // The photos after this one wait too, which keeps their order and gives one message
            // instead of one per file.
            break;
        }
        ::unlink(file.c_str());
        std::fprintf(stderr, "snapora: album: a photo not saved earlier is now %s\n",
                     stored.value().c_str());
        brought.push_back(stored.releaseValue());
    }
    return brought;
}

}  // namespace platform
