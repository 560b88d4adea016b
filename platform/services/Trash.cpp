/*
 * Moves a file to the trash through GIO and finds out where it went, since g_file_trash() only
 * says whether it worked. moveToTrash() notes the file's device and inode first, then
 * findTrashed() looks for the same pair in the trash. The TrashedFile it returns holds the paths
 * that restore() needs later. Both putting a file back after a failed record and restoring it go
 * through renameNew(), which refuses to overwrite.
 */
#include "platform/services/Trash.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/core/TrashFolders.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Device and inode together name a file whatever its path, and a rename within a file system keeps
// both.
struct Identity {
    dev_t device{};
    ino_t inode{};
    bool operator==(const Identity&) const = default;
};

// Uses lstat(), so a symbolic link is identified as itself and not as its target. On failure errno
// is left for the caller to read.
std::optional<Identity> identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// Codes mean something only within their domain, so another domain gives a plain Failed. The errno
// forms let callers branch on systemError(). The GError stays the caller's to free.
Error fromGLib(const GError* error, const std::string& path) {
    const std::string message = error ? error->message : "the trash did not say why";
    if (!error || error->domain != G_IO_ERROR) return Error(ErrorCode::Failed, message, path);
    switch (error->code) {
        case G_IO_ERROR_NOT_SUPPORTED:
            return Error(ErrorCode::Unsupported, _("this folder has no trash"), path);
        case G_IO_ERROR_NO_SPACE:
            return Error::fromErrno(ENOSPC, path);
        case G_IO_ERROR_PERMISSION_DENIED:
            return Error::fromErrno(EACCES, path);
        case G_IO_ERROR_READ_ONLY:
            return Error::fromErrno(EROFS, path);
        case G_IO_ERROR_NOT_FOUND:
            return Error::fromErrno(ENOENT, path);
        default:
            return Error(ErrorCode::Failed, message, path);
    }
}

// Renames without replacing a file that has the name already.
ErrorOr<void> renameNew(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Only these two mean that the flag itself is not supported. Others, such as EEXIST, are
    // final. The fallback keeps the promise because link() also fails when the name is taken.
    if (errno != EINVAL && errno != ENOSYS) return Error::fromErrno(errno, to);
    // A file system without the flag: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0) return Error::fromErrno(errno, to);
    ::unlink(from.c_str());
    return {};
}

// Where the trash put the file of that identity, found among the records of its folder.
std::optional<TrashedFile> findTrashed(const std::string& path, const Identity& identity,
                                       bool& unrecorded) {
    // Records are searched first, because a match there can be restored. A file found only by
    // walking the trash's files/ sets unrecorded, and its record path is built from its name
    // there: files/a.jpg goes with info/a.jpg.trashinfo.
    unrecorded = false;
    const fs::path folder = fs::path(path).parent_path();
    for (const TrashRecord& record : trashRecordsFrom(folder.string()))
        if (identityOf(record.filePath) == identity)
            return TrashedFile{path, record.filePath, record.infoPath};
    // Taken without a record: look for the file itself.
    for (const std::string& trash : trashFoldersFor(path)) {
        std::error_code ec;
        // The error_code forms do not throw on a folder that is missing or unreadable; the loop
        // ends and the next trash is tried.
        for (fs::directory_iterator it(fs::path(trash) / "files", ec), end; !ec && it != end;
             it.increment(ec)) {
            if (identityOf(it->path().string()) != identity) continue;
            unrecorded = true;
            const std::string name = it->path().filename().string();
            return TrashedFile{path, it->path().string(),
                               (fs::path(trash) / "info" / (name + ".trashinfo")).string()};
        }
    }
    return std::nullopt;
}

// Counts the blocks open to ordinary users, leaving out those reserved for root. A failed call
// counts as not full.
bool diskIsFull(const std::string& folder) {
    struct statvfs st {};
    return ::statvfs(folder.c_str(), &st) == 0 && st.f_bavail == 0;
}

}  // namespace

ErrorOr<TrashedFile> Trash::moveToTrash(const std::string& given) {
    // Made absolute by text alone, so links are not followed: /a/b/../c.jpg becomes /a/c.jpg.
    const std::string path = fs::absolute(given).lexically_normal().string();
    // Must come before the move, as nothing is left at this path afterwards to identify.
    const auto identity = identityOf(path);
    if (!identity) return Error::fromErrno(errno, path);
    // A folder that cannot be changed keeps its files, trash or no trash.
    const std::string folder = fs::path(path).parent_path().string();
    if (::access(folder.c_str(), W_OK) != 0) return Error::fromErrno(errno, folder);

    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
        Error failure = fromGLib(error, path);
        g_clear_error(&error);
        return failure;
    }

    bool unrecorded = false;
    auto found = findTrashed(path, *identity, unrecorded);
    if (!found) return Error(ErrorCode::Failed, _("moved to the trash but not found there"), path);
    if (unrecorded) {
        // Nobody could restore it from there: it comes back, and the trash's empty record goes.
        const bool full = diskIsFull(fs::path(found->infoPath).parent_path().string());
        // If another file has taken the name meanwhile, this fails and the message tells the user
        // where the file lies. The record is removed only after success.
        auto back = renameNew(found->trashedPath, path);
        if (back.isError())
            return Error(
                ErrorCode::Failed,
                formatText(
                    _("the trash could not record it, and it could not be put back: it is %s"),
                    found->trashedPath.c_str()),
                path);
        ::unlink(found->infoPath.c_str());
        if (full) return Error::fromErrno(ENOSPC, path, _("the trash cannot record it"));
        return Error(ErrorCode::Failed, _("the trash could not record it"), path);
    }
    return found.value();
}

ErrorOr<void> Trash::restore(const TrashedFile& file) {
    // Checked first, so a vanished file does not leave newly made folders behind. The original
    // folder is recreated if it has gone since.
    if (!identityOf(file.trashedPath)) return Error::fromErrno(ENOENT, file.trashedPath);
    TRY(createDirectories(fs::path(file.originalPath).parent_path().string()));
    TRY(renameNew(file.trashedPath, file.originalPath));
    // The record goes only once the file is back: a failure before leaves the trash as it was.
    ::unlink(file.infoPath.c_str());
    return {};
}

// Bypasses the trash, so there is no way back through restore(). unlink() refuses folders.
ErrorOr<void> Trash::deletePermanently(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return Error::fromErrno(errno, path);
    return {};
}

}  // namespace platform
