// The desktop's trash, for real: g_file_trash into a private home trash, its records, putting
// files back, and the folders where no trash can be had or nothing can be changed.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "platform/core/TrashFolders.h"
#include "platform/services/Trash.h"
#include "tests/support/PrivateTrashHome.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextFile.h"
#include "tests/support/TmpfsMount.h"

namespace {

namespace fs = std::filesystem;
using platform::Trash;
using platform::TrashedFile;
using test_support::PrivateTrashHome;
using test_support::TmpfsMount;

// The same seed gives the same bytes in every run, because the standard fixes the generator's
// sequence. Each 32-bit number contributes its low byte.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the caller's next step.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// shows that the file exists.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder that is missing or unreadable counts as 0, because the iterator then starts at its end.
// A count of 0 thus means nothing was left behind, not that the folder is there.
std::size_t entries(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

class TrashTest : public testing::Test {
protected:
    void SetUp() override {
        // GLib remembers the home folder once it has read it. A fatal failure here keeps the test
        // body from running, so files never go to the real user's trash.
        ASSERT_TRUE(PrivateTrashHome::instance().inEffect())
            << "GLib read the home folder before the test could point it at its own";
        home = PrivateTrashHome::instance().home();
        trash = PrivateTrashHome::instance().trash();
        album = fs::path(home) / "Pictures" / "Snapora";
        fs::create_directories(album);
    }
    void TearDown() override {
        // The trash may not exist if nothing was moved, so errors are ignored. The private home
        // itself stays, as one instance serves all the tests.
        std::error_code ignored;
        fs::remove_all(fs::path(home) / "Pictures", ignored);
        fs::remove_all(trash, ignored);
    }
    std::string home;
    fs::path trash, album;
};

TEST_F(TrashTest, MovesAPhotoToTheTrashWithItsRecordAndPutsItBackByteForByte) {
    const fs::path photo = album / "IMG_0007.JPG";
    const std::string bytes = randomBytes(5000, 7);
    writeBytes(photo, bytes);

    auto trashed = Trash::moveToTrash(photo.string());
    ASSERT_FALSE(trashed.isError()) << trashed.error().message();
    EXPECT_FALSE(fs::exists(photo));
    // The name was free in the trash, so it is kept unchanged; the record carries the same name
    // with ".trashinfo" added.
    EXPECT_EQ(fs::path(trashed.value().trashedPath), trash / "files" / "IMG_0007.JPG");
    EXPECT_EQ(readBytes(trashed.value().trashedPath), bytes);

    // The record says where it came from and when, as file managers read it.
    const std::string record = test_support::readText(trash / "info" / "IMG_0007.JPG.trashinfo");
    EXPECT_TRUE(record.starts_with("[Trash Info]\n")) << record;
    EXPECT_NE(record.find("\nPath=" + photo.string() + "\n"), std::string::npos) << record;
    // A date and time with no zone, such as 2027-01-02T11:32:58.
    EXPECT_TRUE(std::regex_search(
        record, std::regex("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")))
        << record;
    // The prefix is in lower case while the file is IMG_0007, so the match must ignore case.
    auto records = platform::trashRecordsFrom(album.string(), "img_");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].originalPath, photo.string());

    ASSERT_FALSE(Trash::restore(trashed.value()).isError());
    EXPECT_EQ(readBytes(photo), bytes);
    // Restoring takes the record away along with the file; a record left alone would describe a
    // file that is no longer in the trash.
    EXPECT_EQ(entries(trash / "files"), 0u);
    EXPECT_EQ(entries(trash / "info"), 0u);
    EXPECT_TRUE(platform::trashRecordsFrom(album.string()).empty());
}

TEST_F(TrashTest, TwoFilesOfOneNameAreKeptApartAndNeitherReplacesTheOther) {
    const fs::path photo = album / "IMG_0001.JPG";
    writeBytes(photo, "first");
    auto first = Trash::moveToTrash(photo.string());
    ASSERT_FALSE(first.isError()) << first.error().message();
    // The first file has left the album, so this makes a new file under the old name and does not
    // overwrite anything.
    writeBytes(photo, "second");
    auto second = Trash::moveToTrash(photo.string());
    ASSERT_FALSE(second.isError()) << second.error().message();
    // Both want the name IMG_0001.JPG in the trash, and the second has to be given another.
    EXPECT_NE(first.value().trashedPath, second.value().trashedPath);
    EXPECT_EQ(readBytes(second.value().trashedPath), "second");
    EXPECT_EQ(platform::trashRecordsFrom(album.string()).size(), 2u);

    ASSERT_FALSE(Trash::restore(first.value()).isError());
    EXPECT_EQ(readBytes(photo), "first");
    // The name is taken again: the second stays in the trash, whole, with its record.
    auto again = Trash::restore(second.value());
    ASSERT_TRUE(again.isError());
    // A plain rename would silently replace the first photo, so the taken name must be reported as
    // EEXIST.
    EXPECT_TRUE(again.error().isSystem(EEXIST)) << again.error().message();
    EXPECT_EQ(readBytes(photo), "first");
    EXPECT_EQ(readBytes(second.value().trashedPath), "second");
    EXPECT_TRUE(fs::exists(second.value().infoPath));
}

TEST_F(TrashTest, AFileGoneFromTheTrashCannotBeRestoredAndNothingIsMade) {
    const fs::path photo = album / "IMG_0002.JPG";
    writeBytes(photo, "x");
    auto trashed = Trash::moveToTrash(photo.string());
    ASSERT_FALSE(trashed.isError());
    fs::remove(trashed.value().trashedPath);  // emptied by a file manager meanwhile
    // The record is still there, but without the file there is nothing to put back, and no empty
    // photo may appear in the album.
    auto restored = Trash::restore(trashed.value());
    ASSERT_TRUE(restored.isError());
    EXPECT_TRUE(restored.error().isSystem(ENOENT)) << restored.error().message();
    EXPECT_FALSE(fs::exists(photo));

    // A photo that never existed gives the same ENOENT on the way into the trash.
    auto missing = Trash::moveToTrash((album / "IMG_0003.JPG").string());
    ASSERT_TRUE(missing.isError());
    EXPECT_TRUE(missing.error().isSystem(ENOENT)) << missing.error().message();
}

// Folders on file systems of their own: full, read-only, without a trash.
class TrashOnItsOwnDisk : public TrashTest {};

TEST_F(TrashOnItsOwnDisk, AFullDiskKeepsThePhotoWhereItWasAndLeavesNoRecordBehind) {
    // The whole home on a full disk, the album and the trash with it.
    TmpfsMount disk(home, "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    // The mount covers the home folder, hiding the album that SetUp made, so the folders are made
    // again on the small disk. They have to exist before the disk is full.
    fs::create_directories(album);
    fs::create_directories(trash / "info");
    fs::create_directories(trash / "files");
    const fs::path photo = album / "IMG_0009.JPG";
    const std::string bytes = randomBytes(20000, 9);
    writeBytes(photo, bytes);
    {
        std::ofstream fill(fs::path(home) / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes 4096-byte blocks until the stream fails. The inner scope then closes the file
        // before the free space is measured.
        while (fill.write(block.data(), block.size())) {
        }
    }
    struct statvfs st {};
    ASSERT_EQ(::statvfs(home.c_str(), &st), 0);
    // Confirms that the disk really is full; with space left, the move could succeed and the test
    // would show nothing.
    ASSERT_EQ(st.f_bavail, 0u);

    // Photo and trash are on one file system, where a rename copies no data, but the record is a
    // new file that needs space of its own.
    auto trashed = Trash::moveToTrash(photo.string());
    ASSERT_TRUE(trashed.isError());
    EXPECT_TRUE(trashed.error().isSystem(ENOSPC)) << trashed.error().message();
    EXPECT_EQ(readBytes(photo), bytes);
    EXPECT_EQ(entries(trash / "files"), 0u);
    EXPECT_EQ(entries(trash / "info"), 0u);
}

TEST_F(TrashOnItsOwnDisk, AReadOnlyAlbumKeepsItsPhotos) {
    TmpfsMount disk(album, "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path photo = album / "IMG_0001.JPG";
    // The photo has to be written while the disk still accepts changes, so the read-only remount
    // comes after it.
    writeBytes(photo, "kept");
    ASSERT_TRUE(disk.remountReadOnly());
    auto trashed = Trash::moveToTrash(photo.string());
    ASSERT_TRUE(trashed.isError());
    EXPECT_TRUE(trashed.error().isSystem(EROFS)) << trashed.error().message();
    // Deleting changes the folder just as moving does, so it must fail with the same error and
    // leave the photo alone.
    auto deleted = Trash::deletePermanently(photo.string());
    ASSERT_TRUE(deleted.isError());
    EXPECT_TRUE(deleted.error().isSystem(EROFS)) << deleted.error().message();
    EXPECT_EQ(readBytes(photo), "kept");
}

TEST_F(TrashOnItsOwnDisk, AFolderWithoutATrashSaysSoAndCanStillDeleteForGood) {
    // A tmpfs is one of the system's own mounts, where the desktop keeps no trash.
    TmpfsMount disk(album, "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path photo = album / "IMG_0001.JPG";
    writeBytes(photo, "x");
    auto trashed = Trash::moveToTrash(photo.string());
    ASSERT_TRUE(trashed.isError());
    // A distinct code, not a system error, lets a caller tell "no trash here" from a move that
    // went wrong and offer permanent deletion instead. The failed move must not delete anything by
    // itself.
    EXPECT_TRUE(trashed.error().is(platform::ErrorCode::Unsupported)) << trashed.error().message();
    EXPECT_TRUE(fs::exists(photo));
    ASSERT_FALSE(Trash::deletePermanently(photo.string()).isError());
    EXPECT_FALSE(fs::exists(photo));
}

TEST(TrashRecords, ReadsWhatTrashProgramsWriteAndRefusesTheRest) {
    test_support::TemporaryFolder folder("snapora-trashinfo");
    const fs::path top = folder.path();
    // The per-user trash at the top of a mounted file system is named after the user id, as in
    // ".Trash-1000".
    const fs::path trash = top / (".Trash-" + std::to_string(::getuid()));
    fs::create_directories(trash / "info");
    struct Case {
        std::string name;
        std::string text;
        std::string path;  // empty: not a record
    };
    // The second case is also accepted with CRLF line ends and without a date. The refused ones
    // are, in order: an empty file, a wrong group header, an escape that is not hexadecimal, an
    // escaped NUL byte, and a good text under a name without ".trashinfo".
    const Case cases[] = {
        {"a.jpg.trashinfo", "[Trash Info]\nPath=/p/a%20b.jpg\nDeletionDate=2027-01-02T11:32:58\n",
         "/p/a b.jpg"},
        // Relative to where the file system is mounted, in a trash of its own.
        {"b.jpg.trashinfo", "[Trash Info]\r\nPath=album/b.jpg\r\n", (top / "album/b.jpg").string()},
        {"c.jpg.trashinfo", "", ""},
        {"d.jpg.trashinfo", "[Other]\nPath=/p/d.jpg\n", ""},
        {"e.jpg.trashinfo", "[Trash Info]\nPath=/p/%zz.jpg\n", ""},
        {"f.jpg.trashinfo", "[Trash Info]\nPath=/p/%00.jpg\n", ""},
        {"g.jpg", "[Trash Info]\nPath=/p/g.jpg\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(trash / "info" / c.name) << c.text;
        auto record = platform::readTrashRecord(trash.string(), c.name);
        ASSERT_EQ(record.has_value(), !c.path.empty());
        if (!record) continue;
        EXPECT_EQ(record->originalPath, c.path);
        // The record's name without its 10-character ending is the file's name: "a.jpg.trashinfo"
        // gives "a.jpg". The files folder was never made here, so reading a record does not depend
        // on the trashed file being present.
        EXPECT_EQ(
            fs::path(record->filePath),
            trash / "files" / c.name.substr(0, c.name.size() - std::string(".trashinfo").size()));
    }
}

}  // namespace
