/*
 * Exercises readFile on real file system objects: regular files and links to them must be read,
 * while devices, FIFOs, folders, sockets and oversized files must be refused with a telling
 * message. Objects are made in a temporary folder, and the tests that could block or run on
 * without end hold a Deadline while they read.
 */
#include "platform/core/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TemporaryFolder.h"

namespace {

using test_support::TemporaryFolder;

// A read that blocks fails the test by SIGALRM instead of hanging the suite.
struct Deadline {
    explicit Deadline(unsigned seconds) { ::alarm(seconds); }
    // Cancels the pending alarm at scope end; otherwise it could go off during a later test and
    // kill the whole process.
    ~Deadline() { ::alarm(0); }
};

TEST(FileSystem, ReadsRegularFilesAndSymlinksToThem) {
    TemporaryFolder folder;
    std::ofstream(folder / "a.txt") << "hello";
    std::filesystem::create_symlink(folder / "a.txt", folder / "link.txt");
    for (const char* name : {"a.txt", "link.txt"}) {
        auto bytes = platform::readFile(folder / name);
        ASSERT_FALSE(bytes.isError()) << name << ": " << bytes.error().message();
        EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), "hello");
    }
}

TEST(FileSystem, RefusesEverythingButRegularFilesBeforeReading) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "fifo", folder / "fifo-link");
    std::filesystem::create_directory(folder / "dir");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder / "sock";
    // The strict comparison leaves room for a terminating zero. copy() writes none, but the
    // address was zero-initialised, so the byte after the path is already zero.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket entry in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    Deadline deadline(10);
    // /dev/zero never ends and a FIFO without a writer never starts: both are refused at once,
    // whatever the size limit.
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"),
                                   folder / "fifo", folder / "fifo-link", folder / "dir",
                                   socketPath}) {
        // The limit is 1 TiB, so a refusal here comes from the kind of file and not from its size.
        auto bytes = platform::readFile(path, std::size_t(1) << 40);
        ASSERT_TRUE(bytes.isError()) << path;
        // For the FIFO link the message must contain the link's path as passed in, not just that
        // of its target.
        EXPECT_NE(bytes.error().message().find(path), std::string::npos)
            << bytes.error().message();
    }
    ::close(sock);
}

TEST(FileSystem, RefusesATooLargeFileWithoutReadingIt) {
    TemporaryFolder folder;
    const std::string path = folder / "sparse";
    { std::ofstream(path) << ""; }
    // The file claims 64 GiB against the 1 MiB limit passed below, so reading it through before
    // checking the size would be slow enough to risk the deadline.
    std::filesystem::resize_file(path, std::uintmax_t(64) << 30);  // sparse: no disk used
    Deadline deadline(10);
    auto bytes = platform::readFile(path, std::size_t(1) << 20);
    ASSERT_TRUE(bytes.isError());
    EXPECT_NE(bytes.error().message().find("too large"), std::string::npos);
}

}  // namespace
