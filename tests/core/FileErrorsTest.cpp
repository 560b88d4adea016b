/*
 * Pins down the exact messages and errno values that folder creation, reading and atomic writing
 * report for paths that cannot work. Each test gets a fresh folder from the fixture, builds the
 * obstacles in it and compares the resulting error with text assembled from the same paths.
 */
#include "platform/core/FileSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class FileSystemErrors : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and different tests out of each
        // other's folder.
        dir = fs::temp_directory_path() /
              ("snapora-fs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier process with the same id may have left, since the tests rely
        // on names such as "missing" being absent.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

}  // namespace

// Each names the one path at fault, once, with what is wrong with it.
TEST_F(FileSystemErrors, FolderCreationSaysWhatStandsInTheWay) {
    std::ofstream(at("file")) << "x";
    // The target is never created, so the link dangles.
    fs::create_symlink(at("gone"), at("link"));
    struct Case {
        std::string path;
        std::string message;
    };
    // The path blamed is not always the path asked for: below a dangling link the link itself is
    // named, but below a regular file the full requested path is named, with ENOTDIR.
    const Case cases[] = {
        {at("file"), at("file") + ": " + std::strerror(ENOTDIR)},
        {at("link"), at("link") + ": a link to " + at("gone") + ", which does not exist"},
        {at("link") + "/album", at("link") + ": a link to " + at("gone") + ", which does not exist"},
        {at("file") + "/album", at("file") + "/album: " + std::strerror(ENOTDIR)},
    };
    for (const auto& c : cases) {
        auto made = createDirectories(c.path);
        ASSERT_TRUE(made.isError()) << c.path;
        EXPECT_EQ(made.error().message(), c.message);
    }
    EXPECT_FALSE(createDirectories(at("new/deeper")).isError());
}

TEST_F(FileSystemErrors, ReadsAndWritesCarryTheirErrno) {
    auto missing = readFile(at("missing"));
    ASSERT_TRUE(missing.isError());
    EXPECT_TRUE(missing.error().isSystem(ENOENT));
    EXPECT_EQ(missing.error().message(), at("missing") + ": " + std::strerror(ENOENT));

    ASSERT_FALSE(writeFileAtomically(at("taken"), std::string_view("a")).isError());
    // The first write created the file, so with ReplaceExisting::No the second must fail with
    // EEXIST instead of overwriting it.
    auto again = writeFileAtomically(at("taken"), std::string_view("b"), ReplaceExisting::No);
    ASSERT_TRUE(again.isError());
    EXPECT_TRUE(again.error().isSystem(EEXIST));
    EXPECT_EQ(again.error().subject(), at("taken"));

    auto folder = readFile(dir.string());
    ASSERT_TRUE(folder.isError());
    EXPECT_EQ(folder.error().message(), dir.string() + ": is a folder");
}
