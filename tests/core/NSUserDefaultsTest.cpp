/*
 * Exercises the preferences store on real files in a scratch folder, with a run loop whose clock
 * stands still until a test moves it. A typical test opens a store with create(path), changes it,
 * saves by synchronize() or by running the loop past the one-second delay, and then opens a second
 * store on the same path, so the values compared come from the disk and not from the first store's
 * memory. Damaged files are written byte for byte by small helpers, and the copies kept aside are
 * found by their name. The main run loop and the standard store belong to the whole process, so
 * they have to be put back between tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/NSUserDefaults.h"
#include "platform/core/RunLoop.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte, NULs included, so a damaged file can be compared exactly. A file
// that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The folder must already exist, because a failed open is not
// reported; the stream closes on return, so the text is on disk for the next reader.
void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Searching backwards from position 0 can match only at the start of the name, so this is a prefix
// test. The folder's entries come in no fixed order, so a caller with several copies has to sort
// what it compares.
std::vector<fs::path> corruptCopies(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("preferences.json.corrupt-", 0) == 0)
            found.push_back(e.path());
    return found;
}

// Gives each test an empty folder, a path in it where no file exists yet, and a main loop on a
// manual clock. A delayed save therefore runs only when the test advances the loop.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() /
              ("snapora-defaults-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left a folder of this very
        // name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "preferences.json";
        clock = std::make_shared<ManualClock>();
        // Timers from an earlier test are dropped before the new clock is set, so none of them can
        // come due on it.
        RunLoop::main().reset();
        RunLoop::main().setClock(clock);
    }
    void TearDown() override {
        // A save still pending here would otherwise run during a later test, after its folder has
        // been removed.
        RunLoop::main().reset();
        fs::remove_all(dir);
    }
    fs::path dir;
    fs::path path;
    std::shared_ptr<ManualClock> clock;
};

TEST_F(DefaultsTest, AbsentKeysReadAsZeroAndWritesAreSeenAtOnce) {
    auto d = NSUserDefaults::create(path);
    EXPECT_FALSE(d->boolForKey("SCREEN_IS_BUTTON"));
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 0);
    EXPECT_EQ(d->floatForKey("SLIMMER_PERCENTAGE"), 0.0f);

    d->setBool(true, "SCREEN_IS_BUTTON");
    d->setInteger(-7, "DEFAULT_ASPECT_RATIO");
    d->setFloat(-12.5f, "SLIMMER_PERCENTAGE");
    EXPECT_TRUE(d->boolForKey("SCREEN_IS_BUTTON"));
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), -7);
    EXPECT_EQ(d->floatForKey("SLIMMER_PERCENTAGE"), -12.5f);
    // Keys are exact: another case is another key.
    EXPECT_FALSE(d->boolForKey("screen_is_button"));

    d->setBool(false, "SCREEN_IS_BUTTON");
    EXPECT_FALSE(d->boolForKey("SCREEN_IS_BUTTON"));
    // A removed integer reads 0, just as a stored 0 would, so hasKey is asked as well to show that
    // the key itself is gone.
    d->removeObjectForKey("DEFAULT_ASPECT_RATIO");
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 0);
    EXPECT_FALSE(d->hasKey("DEFAULT_ASPECT_RATIO"));
}

TEST_F(DefaultsTest, ValuesSurviveARestartExactly) {
    // 0.1 and -0.04 have no exact binary form, and the last two lie near the ends of the float
    // range. A writer that rounds to a few digits would change them, which the exact comparison
    // below would catch.
    const std::vector<float> floats = {-12.5f, -0.04f, 0.1f, 1e-30f, 3.4e38f};
    {
        // The inner block lets go of this store before the file is opened again, so the second
        // store has only the file to go by.
        auto d = NSUserDefaults::create(path);
        d->setBool(true, "SCREEN_IS_BUTTON");
        d->setInteger(2147483647, "DEFAULT_ASPECT_RATIO");
        // The lowest 32-bit value is written as a subtraction because 2147483648 on its own does
        // not fit in a 32-bit integer.
        d->setInteger(-2147483647L - 1, "LOW");
        for (std::size_t i = 0; i < floats.size(); ++i)
            d->setFloat(floats[i], "F" + std::to_string(i));
        EXPECT_TRUE(d->synchronize());
        EXPECT_FALSE(d->hasUnsavedChanges());
    }
    auto again = NSUserDefaults::create(path);
    EXPECT_TRUE(again->boolForKey("SCREEN_IS_BUTTON"));
    EXPECT_EQ(again->integerForKey("DEFAULT_ASPECT_RATIO"), 2147483647);
    EXPECT_EQ(again->integerForKey("LOW"), -2147483647L - 1);
    for (std::size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(again->floatForKey("F" + std::to_string(i)), floats[i]) << i;
}

TEST_F(DefaultsTest, ValueOfTheWrongTypeReadsAsAbsent) {
    // The two TooLarge values are valid JSON numbers outside the type asked for:
    // 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer, and 1e300 is a fine double
    // but far above the float limit of about 3.4e38.
    spit(path, R"({
        "boolAsNumber": 1, "boolAsString": "YES", "boolOk": true,
        "intAsFloat": 4.5, "intAsBool": true, "intAsString": "4", "intTooLarge": 18446744073709551615,
        "intOk": 12,
        "floatAsString": "1.5", "floatAsBool": true, "floatAsNull": null, "floatTooLarge": 1e300,
        "floatFromInt": 3, "floatOk": -0.5,
        "nested": {"intOk": 5}, "list": [1, 2]
    })");
    auto d = NSUserDefaults::create(path);
    // No truth value is derived from other types: 1, "YES" and 12 all read as false. Only a JSON
    // true counts.
    for (const char* k : {"boolAsNumber", "boolAsString", "nested", "list", "intOk"})
        EXPECT_FALSE(d->boolForKey(k)) << k;
    EXPECT_TRUE(d->boolForKey("boolOk"));
    // An integer is neither rounded nor converted: 4.5 does not become 4, and true does not become
    // 1.
    for (const char* k :
         {"intAsFloat", "intAsBool", "intAsString", "intTooLarge", "nested", "list"})
        EXPECT_EQ(d->integerForKey(k), 0) << k;
    EXPECT_EQ(d->integerForKey("intOk"), 12);
    for (const char* k : {"floatAsString", "floatAsBool", "floatAsNull", "floatTooLarge", "list"})
        EXPECT_EQ(d->floatForKey(k), 0.0f) << k;
    // A whole number is accepted where a float is asked for, since 3 is how JSON may write 3.0.
    // The opposite direction, 4.5 read as an integer, gives 0 above.
    EXPECT_EQ(d->floatForKey("floatFromInt"), 3.0f);
    EXPECT_EQ(d->floatForKey("floatOk"), -0.5f);

    // A write replaces the wrong value; the others are kept on save.
    d->setInteger(9, "intAsString");
    ASSERT_TRUE(d->synchronize());
    auto again = NSUserDefaults::create(path);
    EXPECT_EQ(again->integerForKey("intAsString"), 9);
    EXPECT_TRUE(again->boolForKey("boolOk"));
    EXPECT_EQ(again->floatForKey("floatOk"), -0.5f);
}

TEST_F(DefaultsTest, CorruptFileReadsAsEmptyAndIsKeptAsideBeforeItIsReplaced) {
    // The last entry passes its length, 4, because its first byte is NUL and would otherwise end
    // the string at once. The empty file counts as damaged too, not as missing: a copy of it is
    // expected like the others.
    const std::vector<std::string> damaged = {
        "{\"SCREEN_IS_BUTTON\": tr",  // truncated
        "not json at all",
        "[true, 4]",  // valid JSON, but not a table of values
        "",
        std::string("\x00\xff\xfe{", 4),
    };
    for (const auto& bytes : damaged) {
        // A fresh folder for each sample, so the count of copies below belongs to this sample
        // alone.
        fs::remove_all(dir);
        fs::create_directories(dir);
        spit(path, bytes);
        ::testing::internal::CaptureStderr();
        {
            auto d = NSUserDefaults::create(path);
            EXPECT_FALSE(d->boolForKey("SCREEN_IS_BUTTON"));
            EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 0);
            // Reading alone never touches the file.
            EXPECT_EQ(slurp(path), bytes);
            // Opening and reading make no copy; the damaged file is set aside only once a save is
            // about to replace it.
            EXPECT_TRUE(corruptCopies(dir).empty());

            d->setInteger(7, "DEFAULT_ASPECT_RATIO");
            EXPECT_TRUE(d->synchronize());
        }
        ::testing::internal::GetCapturedStderr();
        auto copies = corruptCopies(dir);
        ASSERT_EQ(copies.size(), 1u) << bytes;
        EXPECT_EQ(slurp(copies[0]), bytes);
        // The replacement must be a readable file in its own right, so it is read through a new
        // store.
        EXPECT_EQ(NSUserDefaults::create(path)->integerForKey("DEFAULT_ASPECT_RATIO"), 7);
    }
}

// Repeats open, then inner, then close: nested("[", "]", 2) gives [[0]], and with the object
// strings used below a depth of 2 gives {"a":{"a":0}}. Built by loops, so the depth costs no stack
// here.
std::string nested(const std::string& open, const std::string& close, int depth,
                   const std::string& inner = "0") {
    std::string text;
    // The exact final length, which spares regrowing the string. The deep object takes (5 + 1) *
    // 100,000 + 1 = 600,001 bytes.
    text.reserve((open.size() + close.size()) * depth + inner.size());
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

TEST_F(DefaultsTest, HostileFilesNeverCrashTheSaveNorGrowTheFile) {
    struct Case {
        const char* name;
        std::string text;
        long aspectRatio;  // what the file's own value reads as
        bool keptAside;    // the original is kept under another name
        bool junkKept;     // the other value is still there (cut to a sane depth)
    };
    // Each further element is 4 bytes (",1e9"), so passing 300,000 bytes takes about 75,000
    // numbers. In the long form each would take 13 bytes with its comma, more than three times as
    // much.
    std::string manyNumbers = "{\"DEFAULT_ASPECT_RATIO\": 9, \"junk\": [1e9";
    while (manyNumbers.size() < 300'000) manyNumbers += ",1e9";
    manyNumbers += "]}";
    const Case cases[] = {
        // One object nested 100,000 deep overflowed the writer's stack.
        {"deep object", nested("{\"a\":", "}", 100'000), 0, true, false},
        // Nesting 20,000 was rewritten hundreds of times larger by the indentation.
        {"deep array beside a value",
         "{\"DEFAULT_ASPECT_RATIO\": 5, \"junk\": " + nested("[", "]", 20'000) + "}", 5, true,
         true},
        {"shallow nesting is kept",
         "{\"DEFAULT_ASPECT_RATIO\": 6, \"junk\": " + nested("[", "]", 10) + "}", 6, false, true},
        // Written back in their own form, short numbers grow: 1e9 becomes 1000000000.0.
        {"numbers that grow when written", manyNumbers, 9, false, false},
        {"larger than a preferences file can be",
         "{\"DEFAULT_ASPECT_RATIO\": 3, \"junk\": \"" + std::string(2 << 20, 'x') + "\"}", 0, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        spit(path, c.text);
        ::testing::internal::CaptureStderr();
        {
            auto d = NSUserDefaults::create(path);
            // The oversized case holds a 3 but must read as 0: its string alone is 2 MiB, and a
            // file that large is not used at all.
            EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), c.aspectRatio);
            // Any change will do; without one there would be nothing to save and the file would
            // not be rewritten.
            d->setBool(true, "SCREEN_IS_BUTTON");
            EXPECT_TRUE(d->synchronize());
        }
        ::testing::internal::GetCapturedStderr();
        // The limit is relative to the input: 64 bytes leave room for the new key and some layout,
        // but not for indentation or longer number forms repeated thousands of times.
        EXPECT_LE(fs::file_size(path), c.text.size() + 64);
        auto copies = corruptCopies(dir);
        ASSERT_EQ(copies.size(), c.keptAside ? 1u : 0u);
        if (c.keptAside) {
            EXPECT_EQ(slurp(copies[0]), c.text);
        }
        auto again = NSUserDefaults::create(path);
        EXPECT_TRUE(again->boolForKey("SCREEN_IS_BUTTON"));
        // The value must read the same after the save as before it, so trimming the junk may not
        // cost the entry beside it.
        EXPECT_EQ(again->integerForKey("DEFAULT_ASPECT_RATIO"), c.aspectRatio);
        EXPECT_EQ(again->hasKey("junk"), c.junkKept);
    }
}

TEST_F(DefaultsTest, LeftoversOfKilledSavesGoWhenTheStoreIsOpened) {
    spit(path, "{\"DEFAULT_ASPECT_RATIO\": 8}");
    // A temporary is named after the file it was meant to replace: a dot, the file's name, 16
    // hexadecimal digits and .tmp.
    const fs::path mine = dir / ".preferences.json.0123456789abcdef.tmp";
    const fs::path other = dir / ".mail.json.0123456789abcdef.tmp";
    const fs::path fresh = dir / ".preferences.json.00000000000000ff.tmp";
    spit(mine, "{\"DEFAULT_ASPECT_RATIO\": 3");
    spit(other, "{}");
    spit(fresh, "{");  // a save in another process that has only just begun
    // Name and age are tested separately. The mail.json leftover is old but belongs to another
    // file, and the fresh one has the right name but is new, so only the first may go.
    for (const auto& p : {mine, other})
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(60));
    auto d = NSUserDefaults::create(path);
    // 8 comes from the real file; the 3 in the unfinished temporary must not be taken for a value.
    // Reading before the checks below also gives the store its first use.
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 8);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(DefaultsTest, SecondCorruptCopyInTheSameSecondGetsAnotherName) {
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        // In the second round this overwrites the good file the first round saved, so there is
        // something damaged to set aside again.
        spit(path, "broken " + std::to_string(round));
        auto d = NSUserDefaults::create(path);
        d->setBool(true, "K");
        EXPECT_TRUE(d->synchronize());
    }
    ::testing::internal::GetCapturedStderr();
    auto copies = corruptCopies(dir);
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> contents = {slurp(copies[0]), slurp(copies[1])};
    // Sorted because the folder may list the copies in either order. Finding both texts shows that
    // the second copy did not replace the first.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"broken 0", "broken 1"}));
}

TEST_F(DefaultsTest, SavedWithinASecondOfTheFirstChange) {
    auto d = NSUserDefaults::create(path);
    d->setBool(true, "SCREEN_IS_BUTTON");
    RunLoop::main().runUntil(0.5);
    EXPECT_FALSE(fs::exists(path));
    d->setFloat(2.5f, "SLIMMER_PERCENTAGE");  // does not push the save back
    // The save is due one second after the first change, at 1.0. Had the change at 0.5 restarted
    // the wait, it would be due at 1.5 and the file would still be missing here.
    RunLoop::main().runUntil(1.0);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(d->hasUnsavedChanges());
    auto onDisk = NSUserDefaults::create(path);
    EXPECT_TRUE(onDisk->boolForKey("SCREEN_IS_BUTTON"));
    EXPECT_EQ(onDisk->floatForKey("SLIMMER_PERCENTAGE"), 2.5f);
    // One save served both changes, and no timer is left to write the same values again.
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);

    // A later change starts a new one-second window.
    d->setInteger(3, "DEFAULT_ASPECT_RATIO");
    // The change was made at 1.0, so its save is due at 2.0.
    RunLoop::main().runUntil(2.0);
    EXPECT_EQ(NSUserDefaults::create(path)->integerForKey("DEFAULT_ASPECT_RATIO"), 3);
}

TEST_F(DefaultsTest, ChangeAfterTheLoopDroppedAPendingSaveSchedulesAnother) {
    auto d = NSUserDefaults::create(path);
    d->setBool(true, "SCREEN_IS_BUTTON");
    RunLoop::main().reset();  // the pending save is gone with it
    clock->set(0);
    // The store must notice that its timer no longer exists. If it merely remembered that a save
    // was pending, this change would schedule nothing and neither value would reach the disk.
    d->setInteger(8, "DEFAULT_ASPECT_RATIO");
    RunLoop::main().runUntil(1.0);
    auto onDisk = NSUserDefaults::create(path);
    EXPECT_TRUE(onDisk->boolForKey("SCREEN_IS_BUTTON"));
    EXPECT_EQ(onDisk->integerForKey("DEFAULT_ASPECT_RATIO"), 8);
}

TEST_F(DefaultsTest, FileIsReadOnFirstUse) {
    auto d = NSUserDefaults::create(path);
    // Written after create(), so reading 11 shows that opening a store does not load the file yet.
    spit(path, R"({"DEFAULT_ASPECT_RATIO": 11})");
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 11);
}

TEST_F(DefaultsTest, MissingFolderIsCreatedOnSave) {
    // Two levels are missing, so creating only the last folder would not be enough.
    const fs::path deep = dir / "a" / "b" / "preferences.json";
    auto d = NSUserDefaults::create(deep);
    d->setBool(true, "SCREEN_IS_BUTTON");
    EXPECT_TRUE(d->synchronize());
    EXPECT_TRUE(NSUserDefaults::create(deep)->boolForKey("SCREEN_IS_BUTTON"));
}

TEST_F(DefaultsTest, FailedSaveKeepsValuesWarnsAndRetriesAtTheNextChange) {
    // A file where the folder should be: no save can succeed, even as root.
    spit(dir / "blocked", "x");
    const fs::path target = dir / "blocked" / "preferences.json";
    auto d = NSUserDefaults::create(target);
    d->setInteger(5, "DEFAULT_ASPECT_RATIO");
    ::testing::internal::CaptureStderr();
    // The delayed save comes due at 1.0 and fails, as no file can be made below a regular file.
    RunLoop::main().runUntil(1.0);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("preferences not saved"), std::string::npos);
    // A single newline means a single line of warning for the failed save.
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
    // The file in the way, named once, with the reason.
    EXPECT_NE(warning.find((dir / "blocked").string() + ": " + std::strerror(ENOTDIR)),
              std::string::npos)
        << warning;
    // The search resumes one character into the first "blocked", past the start of the first
    // mention, so a hit would be the path named a second time.
    EXPECT_EQ(warning.find((dir / "blocked").string(), warning.find("blocked") + 1),
              std::string::npos)
        << warning;
    EXPECT_TRUE(d->hasUnsavedChanges());
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 5);

    ::testing::internal::CaptureStderr();
    // An explicit save reports the failure to its caller, unlike the delayed one, which can only
    // warn.
    EXPECT_FALSE(d->synchronize());
    ::testing::internal::GetCapturedStderr();

    fs::remove(dir / "blocked");
    d->setBool(true, "SCREEN_IS_BUTTON");
    // The new change at 1.0 schedules a save for 2.0, which has to write the 5 left over from the
    // failed save as well as the new key.
    RunLoop::main().runUntil(3.0);
    EXPECT_FALSE(d->hasUnsavedChanges());
    auto onDisk = NSUserDefaults::create(target);
    EXPECT_EQ(onDisk->integerForKey("DEFAULT_ASPECT_RATIO"), 5);
    EXPECT_TRUE(onDisk->boolForKey("SCREEN_IS_BUTTON"));
}

TEST_F(DefaultsTest, StandardStoreUsesTheConfiguredPathAndSavesWhenMoved) {
    NSUserDefaults::setStandardPath(path);
    auto standard = NSUserDefaults::standardUserDefaults();
    // Repeated calls return the same store, so code in different places shares one set of values.
    EXPECT_EQ(standard, NSUserDefaults::standardUserDefaults());
    EXPECT_EQ(standard->path(), path.string());
    standard->setBool(true, "SCREEN_IS_BUTTON");
    NSUserDefaults::setStandardPath((dir / "other.json").string());
    // Nothing called synchronize(): changing the path is what wrote the pending value to the old
    // file.
    EXPECT_TRUE(NSUserDefaults::create(path)->boolForKey("SCREEN_IS_BUTTON"));
    // The store at the new path starts out without the old one's values; they are not carried
    // over.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey("SCREEN_IS_BUTTON"));
    NSUserDefaults::setStandardPath("");
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->path(), NSUserDefaults::defaultPath());
    // Leaves the process-wide store pointing into the scratch folder, so a later use in this
    // process does not land on the default path.
    NSUserDefaults::setStandardPath((dir / "unused.json").string());
}

}  // namespace

namespace {

// Two windows at once: each save writes what that window changed onto the file as it is then,
// so neither writes back the other's old values; a table of values merges entry by entry.
TEST_F(DefaultsTest, TwoStoresOnOneFileEachWriteOnlyWhatTheyChanged) {
    spit(path, R"({"DEFAULT_ASPECT_RATIO": 4, "GONE": 1, "KEPT": 2,
                   "cameras": {"a": {"zoom": 1, "mirror": true}, "b": {"zoom": 2}}})");
    auto first = NSUserDefaults::create(path);
    auto second = NSUserDefaults::create(path);
    // Both stores must load the file before either saves. As it is read on first use, the second
    // would otherwise see 16 straight away and have no old value to write back.
    EXPECT_EQ(first->integerForKey("DEFAULT_ASPECT_RATIO"), 4);
    EXPECT_EQ(second->integerForKey("DEFAULT_ASPECT_RATIO"), 4);

    first->setInteger(16, "DEFAULT_ASPECT_RATIO");
    auto cameras = first->objectForKey("cameras");
    // This edits a copy; the store learns of it through setObject.
    cameras["a"]["zoom"] = 3;
    first->setObject(cameras, "cameras");
    ASSERT_TRUE(first->synchronize());

    second->setBool(true, "SCREEN_IS_BUTTON");
    second->removeObjectForKey("GONE");
    // The second store loaded this table while a's zoom was still 1. Its save may add only its own
    // differences, b's zoom from 2 to 5 and the new entry c, so the first store's 3 for a
    // survives.
    cameras = second->objectForKey("cameras");
    cameras["b"]["zoom"] = 5;
    cameras["c"] = {{"zoom", 6}};
    second->setObject(cameras, "cameras");
    ASSERT_TRUE(second->synchronize());

    const auto file = nlohmann::json::parse(slurp(path));
    EXPECT_EQ(file["DEFAULT_ASPECT_RATIO"], 16) << "the second save wrote back the first one's 4";
    EXPECT_EQ(file["SCREEN_IS_BUTTON"], true);
    EXPECT_FALSE(file.contains("GONE"));
    EXPECT_EQ(file["KEPT"], 2);
    EXPECT_EQ(file["cameras"], (nlohmann::json{{"a", {{"zoom", 3}, {"mirror", true}}},
                                               {"b", {{"zoom", 2 + 3}}},
                                               {"c", {{"zoom", 6}}}}));
    // The store that saved last reads the file as it now is.
    EXPECT_EQ(second->integerForKey("DEFAULT_ASPECT_RATIO"), 16);
}

// As dotfile managers keep it: the file is a link to one elsewhere, which a save updates.
TEST_F(DefaultsTest, APreferencesFileThatIsALinkIsSavedThroughIt) {
    fs::create_directories(dir / "dotfiles");
    const fs::path real = dir / "dotfiles/preferences.json";
    spit(real, R"({"DEFAULT_ASPECT_RATIO": 4})");
    fs::create_symlink(real, path);
    auto d = NSUserDefaults::create(path);
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 4);
    d->setInteger(9, "DEFAULT_ASPECT_RATIO");
    ASSERT_TRUE(d->synchronize());
    // Renaming a new file over the path would have replaced the link with a regular file and left
    // the linked one at 4.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(nlohmann::json::parse(slurp(real))["DEFAULT_ASPECT_RATIO"], 9);

    // A damaged file behind the link is kept aside beside itself; the link stays.
    spit(real, "broken");
    ::testing::internal::CaptureStderr();
    {
        auto again = NSUserDefaults::create(path);
        again->setBool(true, "K");
        EXPECT_TRUE(again->synchronize());
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_symlink(path));
    ASSERT_EQ(corruptCopies(dir / "dotfiles").size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(slurp(real))["K"], true);
}

// A preferences file others may write is not used, and never written over.
TEST_F(DefaultsTest, APreferencesFileOthersMayWriteIsRefused) {
    const std::string text = R"({"DEFAULT_ASPECT_RATIO": 4})";
    spit(path, text);
    ::chmod(path.c_str(), 0666);
    ::testing::internal::CaptureStderr();
    // Opened after the capture has started, so a warning given on opening or on the first read is
    // caught along with the one from the save.
    auto d = NSUserDefaults::create(path);
    // The file holds 4, but a refused file counts as having no values.
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 0);
    d->setInteger(9, "DEFAULT_ASPECT_RATIO");
    EXPECT_FALSE(d->synchronize());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("refused"), std::string::npos) << said;
    EXPECT_NE(said.find(path.string()), std::string::npos) << said;
    EXPECT_EQ(slurp(path), text);
    EXPECT_EQ(d->integerForKey("DEFAULT_ASPECT_RATIO"), 9);  // kept for this run
}

}  // namespace

namespace {

// Saves of several processes at once take turns: none loses another's key.
TEST_F(DefaultsTest, SavesOfProcessesAtOnceLoseNoKey) {
    constexpr int kProcesses = 6;
    constexpr int kSaves = 10;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child inherits a copy of the parent's loop, so timers already on it are dropped
            // before the child uses it.
            RunLoop::main().reset();
            auto d = NSUserDefaults::create(path);
            for (int i = 0; i < kSaves; ++i) {
                // Each key is used once, such as "P3-7" for process 3, save 7, so a save that
                // overwrote another's would lower the count at the end.
                d->setInteger(i, "P" + std::to_string(p) + "-" + std::to_string(i));
                // A child leaves through _exit and never returns from the test body; otherwise it
                // would carry on with the parent's test run, including TearDown, which deletes the
                // folder the others are still writing to.
                if (!d->synchronize()) ::_exit(1);
            }
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The exit status means something only if the child ended normally, so that is checked
        // first; a child killed by a signal fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto file = nlohmann::json::parse(slurp(path));
    // 6 processes with 10 saves each must leave 60 keys.
    EXPECT_EQ(file.size(), std::size_t(kProcesses * kSaves)) << file.dump();
    // No lock file or temporary is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
