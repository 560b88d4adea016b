#pragma once

// File writes that never leave a partial file behind: the bytes go to a temporary file in the
// same folder, are flushed to disk, and only then take the final name; the folder is flushed
// too, so the new name survives a crash.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"

namespace platform {

enum class ReplaceExisting { Yes, No };
// Who may read what is written: everyone (0644 less the umask), or the owner alone (0600 for
// files, 0700 for folders).
enum class FileAccess { Shared, Private };
// Synced: the bytes and the new name reach the disk before the call returns. Cache: a file
// that can be made again (a thumbnail) skips the flushes; a reader still sees it whole or not.
enum class Durability { Synced, Cache };

// Writes bytes to path atomically. A symlink at path is written through: its target (followed
// to the end of a chain of links, made when missing) takes the bytes, the temporary file lies
// beside it, and the links stay. A folder, device, FIFO or socket at the end is refused
// (ErrorCode::NotRegularFile) and left alone. A file replaced keeps its permission bits. With
// ReplaceExisting::No an existing file (or link) at path is never replaced and the call fails
// with EEXIST. Errors carry the errno (disk full, permission denied, ...).
ErrorOr<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                  ReplaceExisting replace = ReplaceExisting::Yes,
                                  FileAccess access = FileAccess::Shared,
                                  Durability durability = Durability::Synced);
ErrorOr<void> writeFileAtomically(const std::string& path, std::string_view text,
                                  ReplaceExisting replace = ReplaceExisting::Yes,
                                  FileAccess access = FileAccess::Shared,
                                  Durability durability = Durability::Synced);

// Where path leads once the links at its end are followed (to a name that may not exist yet):
// what writeFileAtomically() writes. The path itself when it is no link.
ErrorOr<std::string> linkTarget(const std::string& path);

// Reads a whole regular file (or one a symlink points at); refuses folders, devices, FIFOs and
// sockets before reading anything, and files over maxBytes.
ErrorOr<std::vector<std::uint8_t>> readFile(const std::string& path,
                                            std::size_t maxBytes = std::size_t(1) << 31);

// The same for a settings file, which says where mail goes and what is sent: one that another
// user owns, or that others may write (the group too, unless it is the user's own private
// group), is refused with ErrorCode::NotOurs and how to mend it. A missing file is ENOENT.
ErrorOr<std::vector<std::uint8_t>> readSettingsFile(const std::string& path, std::size_t maxBytes);

// What a write killed before taking its name leaves: a hidden temporary file.
struct TemporaryFile {
    std::string path;    // the temporary ".<name>.<16 hex digits>.tmp"
    std::string target;  // the name it was written for, "<name>"
    int fd;              // open for reading, locked
    std::int64_t size;
};

// A new name for a temporary file that is to become `path`, in its folder: what
// recoverTemporaries() finds when the write dies before it takes its name.
std::string temporaryPathFor(const std::string& path);

// The name a temporary file of writeFileAtomically was written for; nothing for other names.
std::optional<std::string> temporaryTarget(std::string_view fileName);

// Hands each leftover temporary file in folder to handle, and removes it when handle returns
// true (false: not this caller's, left as it is). A temporary that a live writer (in any
// process) is still writing is never handed over: writers hold a lock on it until it has its
// name, and one changed in the last two seconds is left too (a writer between creating it and
// locking it, or a file system without locks). One whose write got as far as its name (killed
// before the temporary was removed) is just removed. The lock is held during handle, so two
// processes never both take the same file.
void recoverTemporaries(const std::string& folder,
                        const std::function<bool(const TemporaryFile&)>& handle);

// Creates a folder and its missing parents. Nothing of ours is taken from a folder anyone may
// write (/tmp and its like): there each part of the path must be a real folder of this user,
// else ErrorCode::NotOurs, and a part made there is made private. With FileAccess::Private
// the folders made are 0700, and the folder itself is tightened to that when it is ours and
// more open.
ErrorOr<void> createDirectories(const std::string& path, FileAccess access = FileAccess::Shared);

// The user's folders, following the XDG rules (environment, else ~/.config, ~/.local/share,
// ~/.cache). The home is $HOME, else the account's own (its passwd entry, as GLib takes it).
// The pictures folder: $XDG_PICTURES_DIR, else the one user-dirs.dirs names (as the desktop's
// file manager shows it, through GLib), else ~/Pictures.
std::string configHome();
std::string dataHome();
std::string cacheHome();
std::string picturesDirectory();
// Empty when there is none: HOME unset and no passwd entry (a container's made-up account).
std::string homeDirectory();

}  // namespace platform
