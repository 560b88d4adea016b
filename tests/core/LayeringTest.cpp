// The modules depend one way: app -> host -> media, services -> ui -> graphics -> core. A file
// may include its own module and those below it, never one above it or beside it; this test is
// what keeps that true, since every module's include root is the whole source tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, int> kLevels = {
    {"platform/core", 0},  {"platform/graphics", 1}, {"platform/ui", 2},
    {"platform/media", 3}, {"platform/services", 3}, {"platform/host", 4},
    {"app", 5},
};

// The module a source-relative path belongs to, if it is in one.
std::optional<std::string> moduleOf(const std::string& relative) {
    for (const auto& [module, level] : kLevels)
        if (relative == module || relative.starts_with(module + "/")) return module;
    return std::nullopt;
}

// "file: includes X" for every include that breaks the order, under root.
std::vector<std::string> violations(const fs::path& root) {
    static const std::regex include(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
    std::vector<std::string> found;
    for (const auto& [module, level] : kLevels) {
        const fs::path dir = root / module;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::ifstream in(entry.path());
            std::string line;
            const std::string file = fs::relative(entry.path(), root).string();
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                std::string target = m[1];
                // A relative include is resolved from the including file's folder.
                if (target.starts_with("."))
                    target = fs::relative((entry.path().parent_path() / target).lexically_normal(),
                                          root)
                                 .string();
                const auto other = moduleOf(target);
                if (!other || *other == module) continue;
                if (kLevels.at(*other) >= level) found.push_back(file + ": includes " + target);
            }
        }
    }
    return found;
}

struct TempTree {
    fs::path root = fs::temp_directory_path() /
                    ("snapora-layers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempTree() { fs::create_directories(root); }
    ~TempTree() { fs::remove_all(root); }
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
};

}  // namespace

TEST(Layering, NoModuleIncludesOneAboveOrBesideIt) {
    const fs::path source = fs::path(SNAPORA_FIXTURES_DIR).parent_path().parent_path();
    ASSERT_TRUE(fs::is_directory(source / "platform/core")) << source;
    const auto found = violations(source);
    std::string list;
    for (const auto& v : found) list += "\n  " + v;
    EXPECT_TRUE(found.empty()) << "includes against the layer order:" << list;
}

TEST(Layering, TheCheckCatchesEachKindOfWrongInclude) {
    struct Case {
        const char* file;
        const char* text;
        bool wrong;
    };
    const Case cases[] = {
        {"platform/core/A.cpp", "#include \"platform/graphics/CGImage.h\"\n", true},
        {"platform/ui/A.h", "#  include <platform/media/PhotoAlbum.h>\n", true},
        {"platform/media/A.cpp", "#include \"platform/services/UIPasteboard.h\"\n", true},
        {"platform/graphics/A.cpp", "#include \"app/VXImagePickerController.h\"\n", true},
        {"platform/core/A.cpp", "#include \"../host/HostSession.h\"\n", true},
        {"platform/host/A.cpp", "#include \"platform/media/PhotoAlbum.h\"\n", false},
        {"app/A.cpp", "#include \"platform/host/HostSession.h\"\n", false},
        {"platform/ui/A.cpp", "#include \"platform/ui/UIView.h\"\n#include <vector>\n", false},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.write(c.file, c.text);
        EXPECT_EQ(violations(tree.root).size(), c.wrong ? 1u : 0u) << c.file << ": " << c.text;
    }
}
