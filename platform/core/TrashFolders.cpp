/*
 * Finds the trash records of files deleted from a given folder. trashRecordsFrom drives the rest:
 * trashFoldersFor names the candidate trash folders, readTrashRecord parses each .trashinfo file
 * there with the help of decodeTrashPath, and a record is kept only if its original parent is the
 * wanted folder. Nothing is cached or written, and a record that can't be opened or parsed is
 * skipped, not reported.
 */
#include "platform/core/TrashFolders.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

namespace fs = std::filesystem;

// A record is a few lines; anything longer is not one of ours to read.
constexpr std::streamsize kMaxRecordBytes = 64 * 1024;

bool deviceOf(const std::string& path, dev_t& device) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    device = st.st_dev;
    return true;
}

// The folder where the file system holding path is mounted: the highest parent on the same
// device.
std::string mountTop(const fs::path& path) {
    fs::path at = path;
    dev_t device{};
    while (!at.empty() && !deviceOf(at.string(), device)) at = at.parent_path();
    if (at.empty()) return "/";
    // Ends at the root, which is its own parent, or where the device changes: with a drive mounted
    // at /mnt/usb, /mnt/usb/a/b climbs to /mnt/usb and stops, as /mnt is on another device.
    for (fs::path parent = at.parent_path(); parent != at; parent = at.parent_path()) {
        dev_t above{};
        if (!deviceOf(parent.string(), above) || above != device) break;
        at = parent;
    }
    return at.string();
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

fs::path normal(const fs::path& path) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and accepts a missing tail, so a folder
    // that was itself deleted can still be compared.
    fs::path made = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : made;
}

}  // namespace

std::optional<std::string> decodeTrashPath(const std::string& encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            out += encoded[i];
            continue;
        }
        // An escape needs two hex digits: "a%20b" gives "a b", while in "a%2" i + 2 is 3, the
        // size, so the whole path is refused.
        if (i + 2 >= encoded.size() || !std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(encoded[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    if (out.empty() || out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::vector<std::string> trashFoldersFor(const std::string& path) {
    std::vector<std::string> folders{(fs::path(g_get_user_data_dir()) / "Trash").string()};
    const fs::path absolute = normal(path);
    dev_t home{}, here{};
    const bool knowHome = deviceOf(g_get_home_dir(), home);
    // The parent is examined because the file itself is probably gone. If its device can't be
    // read, only the home trash is offered.
    if (!deviceOf(absolute.parent_path().string(), here) || (knowHome && here == home))
        return folders;
    const fs::path top = mountTop(absolute.parent_path());
    const std::string uid = std::to_string(::getuid());
    folders.push_back((top / ".Trash" / uid).string());
    folders.push_back((top / (".Trash-" + uid)).string());
    return folders;
}

std::optional<TrashRecord> readTrashRecord(const std::string& trashFolder,
                                           const std::string& infoName) {
    static constexpr std::string_view kSuffix = ".trashinfo";
    // The size test also refuses a bare ".trashinfo", which would name no file.
    if (infoName.size() <= kSuffix.size() || !infoName.ends_with(kSuffix)) return std::nullopt;
    const fs::path infoPath = fs::path(trashFolder) / "info" / infoName;
    std::ifstream in(infoPath, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(kMaxRecordBytes), '\0');
    in.read(text.data(), kMaxRecordBytes);
    text.resize(static_cast<std::size_t>(in.gcount()));

    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    TrashRecord record;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup) continue;
        if (line.starts_with("Path=")) {
            auto decoded = decodeTrashPath(line.substr(5));
            if (!decoded) return std::nullopt;
            record.originalPath = *decoded;
        } else if (line.starts_with("DeletionDate=")) {
            record.deletionDate = line.substr(13);
        }
    }
    if (record.originalPath.empty()) return std::nullopt;
    // A trash of a file system's own may keep paths relative to where it is mounted.
    if (record.originalPath.front() != '/') {
        const fs::path folder(trashFolder);
        // Both layouts lead back to the mount: /mnt/usb/.Trash-1000 is one level below it,
        // /mnt/usb/.Trash/1000 two, so Path=a/b.jpg becomes /mnt/usb/a/b.jpg either way.
        const fs::path top = folder.filename().string().starts_with(".Trash-")
                                 ? folder.parent_path()
                                 : folder.parent_path().parent_path();
        record.originalPath = (top / record.originalPath).lexically_normal().string();
    }
    record.infoPath = infoPath.string();
    record.filePath =
        (fs::path(trashFolder) / "files" / infoName.substr(0, infoName.size() - kSuffix.size()))
            .string();
    return record;
}

std::vector<TrashRecord> trashRecordsFrom(const std::string& folder,
                                          const std::string& namePrefix) {
    std::vector<TrashRecord> records;
    const fs::path wanted = normal(folder);
    const std::string prefix = lower(namePrefix);
    // trashFoldersFor looks at the parent of what it is given, so a dummy name is appended to make
    // it examine the folder itself.
    for (const std::string& trash : trashFoldersFor((wanted / "x").string())) {
        std::error_code ec;
        // A missing or unreadable info folder sets ec, which ends the loop for this trash only.
        for (fs::directory_iterator it(fs::path(trash) / "info", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Tested before the record is opened, which saves the file read.
            if (!prefix.empty() && !lower(name).starts_with(prefix)) continue;
            auto record = readTrashRecord(trash, name);
            if (!record) continue;
            // Both sides go through normal(), so differently spelled or linked paths to one folder
            // match; files from its subfolders don't.
            if (normal(fs::path(record->originalPath).parent_path()) != wanted) continue;
            records.push_back(std::move(*record));
        }
    }
    return records;
}

}  // namespace platform
