/*
 * Exercises the platform's file functions against real files, links, FIFOs, sockets and device
 * nodes: what a read refuses, what an atomic write replaces, and who ends up owning or able to
 * open a folder. All but the two home-folder tests build their fixture in a TemporaryFolder of
 * their own, so they share no state on disk. Results are checked from outside the tested
 * functions, through lstat modes, re-read contents and a count of leftover temporaries. The
 * home-folder tests change the environment or the user id, so they run their checks in a child
 * process. Steps that need root skip the test when it is missing.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/FileSystem.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using test_support::TemporaryFolder;

// A read that blocks fails the test by SIGALRM instead of hanging the suite.
struct Deadline {
    // alarm() is one timer for the whole process, so a second Deadline alive at the same time
    // would replace the first one's time.
    explicit Deadline(unsigned seconds) { ::alarm(seconds); }
    // Zero cancels the pending alarm; left running, it would kill whichever later test was active
    // when it went off.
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

// Each kind of non-regular path is tried, and a link to a FIFO too, so a check that looked only at
// the link and not at what it leads to would be caught.
TEST(FileSystem, RefusesEverythingButRegularFilesBeforeReading) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "fifo", folder / "fifo-link");
    std::filesystem::create_directory(folder / "dir");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder / "sock";
    // Strictly less, because copy() adds no terminator: the zeroed address must keep at least one
    // byte after the path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket's node in the folder; no listen is needed for the path to
    // exist.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Started only after the fixture is built, so the ten seconds cover the reads alone.
    Deadline deadline(10);
    // /dev/zero never ends and a FIFO without a writer never starts: both are refused at once,
    // whatever the size limit.
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"),
                                   folder / "fifo", folder / "fifo-link", folder / "dir",
                                   socketPath}) {
        // A limit of 1 << 40 bytes (1 TiB) keeps a plain size check from being what refuses these
        // paths.
        auto bytes = platform::readFile(path, std::size_t(1) << 40);
        ASSERT_TRUE(bytes.isError()) << path;
        // The message must carry the path as the caller gave it, so for fifo-link the link's name
        // and not its target's.
        EXPECT_NE(bytes.error().message().find(path), std::string::npos)
            << bytes.error().message();
    }
    ::close(sock);
}

TEST(FileSystem, RefusesATooLargeFileWithoutReadingIt) {
    TemporaryFolder folder;
    const std::string path = folder / "sparse";
    { std::ofstream(path) << ""; }
    std::filesystem::resize_file(path, std::uintmax_t(64) << 30);  // sparse: no disk used
    Deadline deadline(10);
    // The limit is 1 MiB against a file of 64 GiB, so reading it through before refusing would run
    // into the deadline.
    auto bytes = platform::readFile(path, std::size_t(1) << 20);
    ASSERT_TRUE(bytes.isError());
    EXPECT_NE(bytes.error().message().find("too large"), std::string::npos);
}

// A file that can't be opened gives an empty string, the same as an empty file, so callers should
// compare with text that isn't empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, so a link reports its own type and not its target's. The result holds type and
// permission bits together, and is 0 when nothing is at the path.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Hidden temporaries left in a folder by a write.
int temporariesIn(const std::string& folder) {
    int count = 0;
    // Looks at this folder only, not at those inside it, so each folder a write might touch has to
    // be counted separately.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (platform::temporaryTarget(entry.path().filename().string())) ++count;
    return count;
}

TEST(FileSystem, AWriteThroughALinkReplacesItsTargetAndKeepsTheLink) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory(folder / "links");
    std::ofstream(folder / "real/prefs.json") << "old";
    struct Case {
        // Also the text written in that case. Three cases share one target, so differing contents
        // prove that each write arrived and not an earlier one.
        const char* name;
        std::string link;    // what is written to
        std::string target;  // the file that must take the bytes
    };
    // A link to a file elsewhere (as dotfile managers keep them), a chain of links, a relative
    // link, and a link to a file not made yet.
    std::filesystem::create_symlink(folder / "real/prefs.json", folder / "links/abs");
    std::filesystem::create_symlink(folder / "links/abs", folder / "links/chain");
    // Resolved from the folder holding the link, links/, and not from the working directory:
    // ../real/prefs.json leads to real/prefs.json.
    std::filesystem::create_symlink("../real/prefs.json", folder / "links/relative");
    std::filesystem::create_symlink(folder / "real/new.json", folder / "links/dangling");
    const Case cases[] = {
        {"absolute", folder / "links/abs", folder / "real/prefs.json"},
        {"chain", folder / "links/chain", folder / "real/prefs.json"},
        {"relative", folder / "links/relative", folder / "real/prefs.json"},
        {"dangling", folder / "links/dangling", folder / "real/new.json"},
    };
    for (const Case& c : cases) {
        auto written = platform::writeFileAtomically(c.link, std::string_view(c.name));
        ASSERT_FALSE(written.isError()) << c.name << ": " << written.error().message();
        EXPECT_TRUE(S_ISLNK(modeOf(c.link))) << c.name << ": the link was replaced";
        EXPECT_EQ(slurp(c.target), c.name);
        // Both folders are searched, since a temporary could be left beside the target or beside
        // the link.
        EXPECT_EQ(temporariesIn(folder / "real"), 0) << c.name;
        EXPECT_EQ(temporariesIn(folder / "links"), 0) << c.name;
    }
}

TEST(FileSystem, AWriteRefusesDevicesFIFOsAndFoldersAndLeavesThemAsTheyWere) {
    TemporaryFolder folder;
    // Only names so far; the entries are made below, and the device node joins the list only if
    // mknod is permitted.
    std::vector<std::string> paths = {folder / "fifo", folder / "dir", folder / "link-to-fifo",
                                      folder / "link-to-dir"};
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "dir");
    std::filesystem::create_symlink(folder / "fifo", folder / "link-to-fifo");
    std::filesystem::create_symlink(folder / "dir", folder / "link-to-dir");
    // A device node of our own (as root may make one): /dev/full's numbers, nothing shared.
    if (::mknod((folder / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        paths.push_back(folder / "full");
    for (const std::string& path : paths) {
        // Taken before the write and compared after it. For the two links this is the link's own
        // mode, so swapping a link for a regular file would show as a changed type.
        const mode_t before = modeOf(path);
        auto written = platform::writeFileAtomically(path, std::string_view("png"));
        ASSERT_TRUE(written.isError()) << path;
        EXPECT_TRUE(written.error().is(platform::ErrorCode::NotRegularFile))
            << written.error().message();
        EXPECT_NE(written.error().message().find(path), std::string::npos)
            << written.error().message();
        EXPECT_EQ(modeOf(path), before) << path << " was replaced";
    }
    EXPECT_EQ(temporariesIn(folder.path()), 0);
}

TEST(FileSystem, APrivateWriteIsTheOwnersAloneAndAReplacementKeepsTheFilesMode) {
    TemporaryFolder folder;
    const std::string secret = folder / "mail.eml";
    ASSERT_FALSE(platform::writeFileAtomically(secret, std::string_view("x"),
                                               platform::ReplaceExisting::No,
                                               platform::FileAccess::Private)
                     .isError());
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so a stray
    // special bit fails the test too.
    EXPECT_EQ(modeOf(secret) & 07777, 0600u);

    const std::string kept = folder / "prefs.json";
    std::ofstream(kept) << "old";
    // Set explicitly because the mode of a new file depends on the umask. 0640 also differs from
    // the 0600 of a private write, so the two can't be confused.
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_FALSE(platform::writeFileAtomically(kept, std::string_view("new")).isError());
    EXPECT_EQ(modeOf(kept) & 07777, 0640u);
}

// A folder where anyone may make files, as /tmp is.
std::string makeWorldWritable(const TemporaryFolder& folder) {
    const std::string shared = folder / "shared";
    // The mode is set by a separate chmod, because the umask would strip write permission from the
    // folder as created.
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    return shared;
}

TEST(FileSystem, OurFoldersAreNeverTakenFromAnotherUserInAWorldWritableFolder) {
    TemporaryFolder folder;
    const std::string shared = makeWorldWritable(folder);
    // Another user got there first: their folder, or a link of theirs to one.
    std::filesystem::create_directory(shared + "/.config");
    // Lies outside the shared folder and keeps our ownership; lchown gives away only the link. The
    // .cache case therefore turns on who owns the link, not who owns the folder it reaches.
    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::create_symlink(folder / "elsewhere", shared + "/.cache");
    if (::chown((shared + "/.config").c_str(), 65534, 65534) != 0 ||
        ::lchown((shared + "/.cache").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    for (const std::string& path : {shared + "/.config/snapora", shared + "/.cache/thumbnails"}) {
        auto made = platform::createDirectories(path);
        ASSERT_TRUE(made.isError()) << path;
        EXPECT_TRUE(made.error().is(platform::ErrorCode::NotOurs)) << made.error().message();
        // exists() follows links, so for the .cache path this also shows that nothing was made
        // inside elsewhere.
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

TEST(FileSystem, AFolderMadeInAWorldWritableFolderIsPrivate) {
    TemporaryFolder folder;
    const std::string shared = makeWorldWritable(folder);
    ASSERT_FALSE(platform::createDirectories(shared + "/.local/share/snapora").isError());
    // Private access was not asked for here: .local gets 0700 because its parent is open to
    // everyone.
    EXPECT_EQ(modeOf(shared + "/.local") & 0777, 0700u);
    // Made again, it is ours: taken as it is.
    ASSERT_FALSE(platform::createDirectories(shared + "/.local/share/snapora").isError());
}

TEST(FileSystem, APrivateFolderIsMadeOwnerOnlyAndAnOpenOneOfOursIsTightened) {
    TemporaryFolder folder;
    const std::string fresh = folder / "data/snapora/outbox";
    ASSERT_FALSE(platform::createDirectories(fresh, platform::FileAccess::Private).isError());
    EXPECT_EQ(modeOf(fresh) & 0777, 0700u);

    const std::string open = folder / "old-outbox";
    std::filesystem::create_directory(open);
    // Starts from 0755, readable by others, so the 0700 expected below can only come from
    // createDirectories tightening a folder that already existed.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_FALSE(platform::createDirectories(open, platform::FileAccess::Private).isError());
    EXPECT_EQ(modeOf(open) & 0777, 0700u);
}

TEST(FileSystem, ASettingsFileOthersOwnOrMayWriteIsRefused) {
    TemporaryFolder folder;
    const std::string ours = folder / "mine.json";
    std::ofstream(ours) << "{}";
    // Others may read a settings file but not write it; 0644 is the accepted side of that rule and
    // 0666 below the refused one.
    ASSERT_EQ(::chmod(ours.c_str(), 0644), 0);
    EXPECT_FALSE(platform::readSettingsFile(ours, 1024).isError());

    const std::string open = folder / "open.json";
    std::ofstream(open) << "{}";
    ASSERT_EQ(::chmod(open.c_str(), 0666), 0);
    auto refused = platform::readSettingsFile(open, 1024);
    ASSERT_TRUE(refused.isError());
    // The file still belongs to us; being writable by others is enough to get the same error code
    // as a foreign owner.
    EXPECT_TRUE(refused.error().is(platform::ErrorCode::NotOurs));
    EXPECT_NE(refused.error().message().find(open), std::string::npos);

    const std::string theirs = folder / "theirs.json";
    std::ofstream(theirs) << "{}";
    if (::chown(theirs.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    refused = platform::readSettingsFile(theirs, 1024);
    ASSERT_TRUE(refused.isError());
    EXPECT_TRUE(refused.error().is(platform::ErrorCode::NotOurs));
}

}  // namespace

namespace {

TEST(FileSystem, WithoutHOMEOurFoldersAreInTheAccountsHome) {
    // The entry lives in storage that a later passwd lookup may overwrite, so the home path is
    // copied into a string before the tested functions run.
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const std::string home = account->pw_dir;
    // The statement runs in a child process, so the cleared variables don't leak into other tests.
    // The exit code carries the verdict, and the line on stderr must match the pattern as well as
    // show the folder when the check fails.
    EXPECT_EXIT(
        {
            ::unsetenv("HOME");
            for (const char* name :
                 {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_PICTURES_DIR"})
                ::unsetenv(name);
            const bool ok = platform::configHome() == home + "/.config" &&
                            platform::dataHome() == home + "/.local/share" &&
                            platform::cacheHome() == home + "/.cache";
            std::fprintf(stderr, "config: %s\n", platform::configHome().c_str());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "config: ")
        << "expected the folders under " << home;
}

}  // namespace

namespace {

// An account with no passwd entry and no HOME (a container's made-up user) has no home: no
// folder of ours is then made anywhere, least of all in a shared one.
TEST(FileSystem, WithoutAnyHomeNoFolderOfOursIsMade) {
    constexpr uid_t kNobodyKnown = 54321;
    // Root is needed to switch to another uid, and a passwd entry for that uid would supply the
    // very home this test has to do without.
    if (::geteuid() != 0 || ::getpwuid(kNobodyKnown))
        GTEST_SKIP() << "needs root and a uid without a passwd entry";
    // setuid from root can't be undone, so it happens only in the child. Exit code 2 means the
    // switch failed and 1 that a home was found or a folder was made; either one fails the test.
    EXPECT_EXIT(
        {
            ::unsetenv("HOME");
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
                ::unsetenv(name);
            if (::setuid(kNobodyKnown) != 0) std::exit(2);
            const bool none = platform::homeDirectory().empty();
            const bool refused =
                platform::createDirectories(platform::configHome() + "/snapora").isError() &&
                platform::createDirectories(platform::dataHome() + "/snapora").isError();
            std::fprintf(stderr, "config: %s\n", platform::configHome().c_str());
            std::exit(none && refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "config: ");
}

}  // namespace
