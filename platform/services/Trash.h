#pragma once

// Moving files to the desktop's trash and back: g_file_trash, which file managers share, puts
// the file in the trash folder of its file system with a record of where it came from
// (TrashFolders.h); restore() puts it back under its own name, the same bytes. Blocking, but
// quick: within a file system both are renames.
//
// Failures are Errors to branch on:
//   code() Unsupported      no trash can be had there (a file system without one): ask, then
//                           deletePermanently()
//   systemError() EROFS, EACCES   the folder cannot be changed (a read-only album)
//   systemError() ENOSPC    the trash cannot record the file (a full disk); the file stays
//   systemError() ENOENT    the file (or, restoring, the trashed file) is gone
//   systemError() EEXIST    restoring: another file has taken the name meanwhile
// A trash that took the file but could not write its record (GLib goes on when the record
// cannot be written) gives the file back at once: nothing ends up where no one can restore it.

#include <string>

#include "platform/core/Error.h"

namespace platform {

struct TrashedFile {
    std::string originalPath;
    std::string trashedPath;  // in the trash's files/
    std::string infoPath;     // the trash's record of it
};

class Trash {
public:
    static ErrorOr<TrashedFile> moveToTrash(const std::string& path);
    static ErrorOr<void> restore(const TrashedFile& file);
    static ErrorOr<void> deletePermanently(const std::string& path);
};

}  // namespace platform
