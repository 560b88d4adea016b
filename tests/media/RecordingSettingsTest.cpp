// The recording settings in the preferences file: stored values read back, anything broken
// reads as the default, and the command line's format wins for the run.

#include <gtest/gtest.h>

#include "platform/core/NSUserDefaults.h"
#include "platform/media/Microphones.h"
#include "platform/media/RecordingSettings.h"
#include "tests/media/MediaTestSupport.h"

using namespace platform;

namespace {

// Checks that recording settings survive a trip through the preferences file and that a microphone
// choice resolves to the right source. The fixture points the process-wide preferences at a file
// in its own temporary folder, and the tests replace that file's text and load the settings from
// it. The command line's container is shared state too, so it is cleared after each test. The
// microphone test needs neither and runs without the fixture.
class RecordingSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { NSUserDefaults::setStandardPath(folder.path() + "/preferences.json"); }
    void TearDown() override {
        RecordingSettings::setCommandLineContainer(std::nullopt);
        NSUserDefaults::setStandardPath({});
    }
    // Starts the preferences afresh from a file with that text.
    void storeFile(const std::string& json) {
        NSUserDefaults::setStandardPath({});
        media_test::writeText(folder.path() + "/preferences.json", json);
        // Set only once the new text is in place, so the preferences cannot pick up the previous
        // case's file.
        NSUserDefaults::setStandardPath(folder.path() + "/preferences.json");
    }
    media_test::TemporaryDirectory folder;
};

}  // namespace

TEST_F(RecordingSettingsTest, StoredValuesAreReadAndBrokenOnesReadAsTheDefault) {
    struct Case {
        const char* json;
        RecordingSettings expected;
    };
    const RecordingSettings defaults;
    // The WebM case leaves both limits out and expects 0 for them, so an absent limit reads as 0.
    // In the broken cases -5, "lots" and 99999999 must give that same default rather than being
    // clamped to a nearest valid value.
    const Case cases[] = {
        {"{}", defaults},
        {R"({"VIDEO_FORMAT": "mp4", "VIDEO_QUALITY": "high", "RECORDING_MAX_SECONDS": 600,
             "RECORDING_MAX_MEGABYTES": 700})",
         {VideoContainer::MP4, VideoQuality::High, 600, 700}},
        {R"({"VIDEO_FORMAT": "webm", "VIDEO_QUALITY": "low"})",
         {VideoContainer::WebM, VideoQuality::Low, 0, 0}},
        // Unknown names, wrong types and limits out of range.
        {R"({"VIDEO_FORMAT": "avi", "VIDEO_QUALITY": 3, "RECORDING_MAX_SECONDS": -5,
             "RECORDING_MAX_MEGABYTES": "lots"})",
         defaults},
        {R"({"VIDEO_FORMAT": ["mp4"], "RECORDING_MAX_SECONDS": 99999999})", defaults},
    };
    for (const Case& c : cases) {
        storeFile(c.json);
        EXPECT_EQ(RecordingSettings::load(), c.expected) << c.json;
    }
}

TEST_F(RecordingSettingsTest, SavedSettingsComeBackAndTheCommandLineFormatWinsForTheRun) {
    RecordingSettings settings{VideoContainer::WebM, VideoQuality::High, 30, 0};
    settings.save();
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    // Writing the file's own text back drops what is held in memory, so the load below proves that
    // the values reached the disk.
    storeFile(media_test::readText(folder.path() + "/preferences.json"));
    EXPECT_EQ(RecordingSettings::load(), settings);

    RecordingSettings::setCommandLineContainer(VideoContainer::MP4);
    EXPECT_EQ(RecordingSettings::load().container, VideoContainer::MP4);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(kVideoFormatPreference), "webm")
        << "the override is not stored";
}

TEST(MicrophoneChoice, ParsesTheCommandLineAndFindsTheSourceToRecord) {
    EXPECT_EQ(MicrophoneChoice::parse("none").value().kind, MicrophoneChoice::Kind::Off);
    // The prefix picks the kind and is cut off, leaving "alsa_input.usb" as the name.
    auto named = MicrophoneChoice::parse("pipewire:alsa_input.usb");
    ASSERT_FALSE(named.isError());
    EXPECT_EQ(named.value().kind, MicrophoneChoice::Kind::Named);
    EXPECT_EQ(named.value().name, "alsa_input.usb");
    // A prefix with no name after it is refused, and "None" fails because case counts.
    for (const char* bad : {"", "pipewire:", "alsa:hw0", "None"})
        EXPECT_TRUE(MicrophoneChoice::parse(bad).isError()) << bad;

    const std::vector<MicrophoneInfo> listed = {
        {"first", "First Mic", false}, {"usb", "USB Headset", true}, {"third", "Third", false}};
    struct Case {
        MicrophoneChoice choice;
        ErrorOr<std::vector<MicrophoneInfo>> microphones;
        std::optional<std::string> expected;
    };
    // Default takes the entry flagged true, here "usb" although it is second, and falls back to
    // the first entry when none is flagged. A named choice matches either the source name or the
    // shown title, so "First Mic" gives "first"; an unmatched name gives nothing instead of the
    // default.
    const Case cases[] = {
        {{MicrophoneChoice::Kind::Default, {}}, listed, "usb"},
        {{MicrophoneChoice::Kind::Default, {}},
         std::vector<MicrophoneInfo>{{"a", "A", false}, {"b", "B", false}},
         "a"},
        {{MicrophoneChoice::Kind::Named, "third"}, listed, "third"},
        {{MicrophoneChoice::Kind::Named, "First Mic"}, listed, "first"},
        {{MicrophoneChoice::Kind::Named, "gone"}, listed, std::nullopt},
        {{MicrophoneChoice::Kind::Off, {}}, listed, std::nullopt},
        {{MicrophoneChoice::Kind::Default, {}}, std::vector<MicrophoneInfo>{}, std::nullopt},
        {{MicrophoneChoice::Kind::Default, {}}, Error("no PipeWire answers"), std::nullopt},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that one case's reason cannot carry over into the next.
        std::string why;
        const auto found = resolveMicrophone(c.choice, c.microphones, &why);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.expected) << c.choice.name;
        EXPECT_EQ(why.empty(), c.expected.has_value()) << "a reason is given for no sound: " << why;
    }
}
