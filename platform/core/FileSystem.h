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

// Writes bytes to path atomically. With ReplaceExisting::No an existing file at path is never
// replaced and the call fails with EEXIST. Errors carry the errno (disk full,
// permission denied, ...).
ErrorOr<void> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                  ReplaceExisting replace = ReplaceExisting::Yes);
ErrorOr<void> writeFileAtomically(const std::string& path, std::string_view text,
                                  ReplaceExisting replace = ReplaceExisting::Yes);

// Reads a whole regular file (or one a symlink points at); refuses folders, devices, FIFOs and
// sockets before reading anything, and files over maxBytes.
ErrorOr<std::vector<std::uint8_t>> readFile(const std::string& path,
                                            std::size_t maxBytes = std::size_t(1) << 31);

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

// Creates a folder and its missing parents.
ErrorOr<void> createDirectories(const std::string& path);

// The user's folders, following the XDG rules (environment, else ~/.config, ~/.local/share).
// The pictures folder: $XDG_PICTURES_DIR, else the one user-dirs.dirs names (as the desktop's
// file manager shows it, through GLib), else ~/Pictures.
std::string configHome();
std::string dataHome();
std::string picturesDirectory();

}  // namespace platform
