// The roll's thumbnails end to end: the real snapora binary takes a photo and opens the roll;
// the thumbnail lands in the desktop's shared cache under $XDG_CACHE_HOME, at the size the
// window's scale needs, with the keys file managers read.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TextFile.h"
#include "tests/support/RunIn.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using test_support::readText;

namespace fs = std::filesystem;

struct Folder : test_support::TemporaryFolder {
    Folder() : TemporaryFolder("snapora-roll-e2e") {}
};

// The binary in a folder of its own, the desktop's data folder in it too; its standard
// output is the test's.
int run(const fs::path& folder, const std::vector<std::string>& arguments) {
    return test_support::runIn(folder, arguments, {{"XDG_DATA_HOME", (folder / "data").string()}},
                               test_support::Stdout::Inherited);
}

std::map<std::string, std::string> textChunks(const fs::path& png) {
    const std::string bytes = readText(png);
    std::map<std::string, std::string> texts;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const auto byte = [&](std::size_t i) {
            return std::size_t(static_cast<unsigned char>(bytes[i]));
        };
        const std::size_t length =
            byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (bytes.compare(at + 4, 4, "tEXt") == 0) {
            const std::string data = bytes.substr(at + 8, length);
            const auto nul = data.find('\0');
            texts[data.substr(0, nul)] = data.substr(nul + 1);
        }
        at += 12 + length;
    }
    return texts;
}

std::string md5(const std::string& text) {
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), -1);
    std::string out(sum);
    g_free(sum);
    return out;
}

}  // namespace

TEST(RollThumbnailsEndToEnd, APhotosThumbnailLandsInTheSharedCacheWithItsKeys) {
    const std::string binary = SNAPORA_BINARY_DIR "/snapora";
    ASSERT_TRUE(fs::exists(binary));
    struct Case {
        const char* scale;
        const char* folder;
        int longest;
    };
    for (const Case c : {Case{"2", "large", 256}, Case{"1", "normal", 128}}) {
        SCOPED_TRACE(c.folder);
        Folder folder;
        const fs::path root = folder.path();
        std::ofstream(root / "script.txt")
            << "tap @exposeButton\nwait 2\ntap @rollButton\nwait 1\nquit\n";
        ASSERT_EQ(run(root, {binary, "--headless", "--script", "script.txt", "--album", "album",
                             "--preferences", "preferences.json", "--camera", "synthetic:2mp",
                             "--scale", c.scale}),
                  0)
            << readText(root / "stderr.txt");

        const fs::path photo = root / "album/IMG_0001.JPG";
        ASSERT_TRUE(fs::exists(photo));
        const std::string uri = "file://" + photo.string();
        const fs::path thumbnail = root / "cache/thumbnails" / c.folder / (md5(uri) + ".png");
        ASSERT_TRUE(fs::exists(thumbnail));
        auto keys = textChunks(thumbnail);
        EXPECT_EQ(keys["Thumb::URI"], uri);
        struct stat st {};
        ASSERT_EQ(::stat(photo.c_str(), &st), 0);
        EXPECT_EQ(keys["Thumb::MTime"], std::to_string(st.st_mtim.tv_sec));
        ASSERT_EQ(::stat(thumbnail.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The PNG header's size: the longer side is the cache's size.
        const std::string bytes = readText(thumbnail);
        ASSERT_GT(bytes.size(), 24u);
        const auto word = [&](std::size_t i) {
            int v = 0;
            for (std::size_t k = 0; k < 4; ++k)
                v = v << 8 | int(static_cast<unsigned char>(bytes[i + k]));
            return v;
        };
        EXPECT_EQ(std::max(word(16), word(20)), c.longest);
        // Nothing in the data folder any more.
        EXPECT_FALSE(fs::exists(root / "data/snapora/thumbnails"));
    }
}
