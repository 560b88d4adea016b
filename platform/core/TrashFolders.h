#pragma once

// Where the desktop's trash keeps what was deleted, as the freedesktop Trash specification
// lays it out, and what its records say. A trash folder holds files/NAME (the file itself) and
// info/NAME.trashinfo:
//
//   [Trash Info]
//   Path=/home/ada/Pictures/Snapora/IMG_0007.JPG
//   DeletionDate=2027-01-02T11:32:58
//
// (Path percent-encoded; relative to the top folder in a trash of a file system's own.) A file
// from the home folder's file system goes to the home trash, $XDG_DATA_HOME/Trash; one from
// another file system to $topdir/.Trash/$uid or $topdir/.Trash-$uid, $topdir being where that
// file system is mounted. The home folder and the data folder are GLib's, as g_file_trash
// takes them.

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TrashRecord {
    std::string originalPath;  // absolute
    std::string deletionDate;
    std::string filePath;  // <trash>/files/NAME
    std::string infoPath;  // <trash>/info/NAME.trashinfo
};

// The trash folders a file at path may have gone to (whether they exist or not): the home
// trash, then those of the file system path lies on when that is another one.
std::vector<std::string> trashFoldersFor(const std::string& path);

// The record of one .trashinfo file of a trash folder; nothing when it is not one (empty, cut
// short, without a Path).
std::optional<TrashRecord> readTrashRecord(const std::string& trashFolder,
                                           const std::string& infoName);

// The records of files that lay directly in folder and are in the trash now. Only records
// whose names begin with namePrefix (any letter case) are read: trash programs name a
// record after the file it keeps, so an album's photos need not read every record.
std::vector<TrashRecord> trashRecordsFrom(const std::string& folder,
                                          const std::string& namePrefix = {});

// Percent-decoding of a record's Path; nothing for a broken escape.
std::optional<std::string> decodeTrashPath(const std::string& encoded);

}  // namespace platform
