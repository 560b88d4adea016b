// What is remembered of each camera in the preferences: read back as written, values of the
// wrong kind read as not remembered, a bounded table, and another window's cameras kept.

#include <gtest/gtest.h>

#include <fstream>

#include "MediaTestSupport.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/media/CameraMemory.h"

using namespace platform;
using nlohmann::json;

namespace {

// Checks CameraMemory from both sides: through its own calls, and through the JSON file that the
// standard user defaults save to. Each test gets a preferences file in a temporary folder. What is
// remembered reaches that file once the defaults are synchronized, and setting the standard path
// again makes the next recall start from the file. Tests therefore synchronize before they look at
// the file or reread it.
class CameraMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { NSUserDefaults::setStandardPath(path()); }
    // Runs before m_folder is destroyed, so the standard path is changed while the folder still
    // exists.
    void TearDown() override { NSUserDefaults::setStandardPath({}); }
    std::string path() const { return m_folder / "preferences.json"; }
    // The file as another program left it, read afresh.
    void write(const json& values) {
        // Saves what an earlier pass may have left pending, so it cannot land on top of the values
        // written next. The stream below is a temporary and closes at the end of its statement, so
        // the file is complete before it is reread.
        ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
        std::ofstream(path()) << values.dump();
        NSUserDefaults::setStandardPath(path());
    }
    json file() const {
        std::ifstream in(path());
        // With exceptions off, a missing or broken file gives a discarded value instead of
        // throwing.
        return json::parse(in, nullptr, false);
    }

    media_test::ManualRunLoop m_loop;
    test_support::TemporaryFolder m_folder{"snapora-memory"};
};

}  // namespace

TEST_F(CameraMemoryTest, WhatIsRememberedReadsBackByTheCamerasIdentity) {
    const CameraOffer offer{CameraPixelFormat::MJPEG, {1280, 720}, 29.97};
    CameraMemory::rememberOffer("serial:A", offer);
    CameraMemory::rememberMirrored("serial:A", false);
    CameraMemory::rememberControl("serial:A", PictureControlKind::Zoom, 300);
    CameraMemory::rememberControl("serial:B", PictureControlKind::Brightness, -4);
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    NSUserDefaults::setStandardPath(path());  // as the next launch reads it

    const auto a = CameraMemory::recall("serial:A");
    EXPECT_EQ(a.offer, offer);
    EXPECT_EQ(a.mirrored, false);
    EXPECT_EQ(a.controls,
              (std::map<PictureControlKind, std::int64_t>{{PictureControlKind::Zoom, 300}}));
    // Only a control was remembered for this camera, so its offer and mirror setting must come
    // back unset.
    const auto b = CameraMemory::recall("serial:B");
    EXPECT_FALSE(b.offer);
    EXPECT_FALSE(b.mirrored);
    EXPECT_EQ(b.controls.at(PictureControlKind::Brightness), -4);
    EXPECT_TRUE(CameraMemory::recall("serial:C").controls.empty());
    // Pins the stored layout and the control's name in the file; renaming either would lose what
    // existing files hold.
    EXPECT_EQ(file()["CAMERAS"]["serial:A"]["controls"]["zoom_absolute"], 300);

    CameraMemory::forgetControls("serial:A");
    EXPECT_TRUE(CameraMemory::recall("serial:A").controls.empty());
    EXPECT_EQ(CameraMemory::recall("serial:A").offer, offer);
}

TEST_F(CameraMemoryTest, ValuesOfTheWrongKindReadAsNotRemembered) {
    // The last three offers have one defect each (format, missing rate, negative rate), so no
    // other bad field can hide a check that stopped working.
    const json cases[] = {
        json{{"CAMERAS", "not a table"}},
        json{{"CAMERAS", {{"cam", 5}}}},
        json{{"CAMERAS",
              {{"cam",
                {{"mirror", "yes"},
                 {"offer", {{"width", -1280}, {"height", 720}, {"fps", 30}, {"format", "YUY2"}}},
                 {"controls",
                  {{"brightness", "high"}, {"no_such_control", 4}, {"zoom_absolute", 1.5}}}}}}}},
        json{{"CAMERAS",
              {{"cam",
                {{"offer", {{"width", 640}, {"height", 480}, {"fps", 30}, {"format", "H264"}}}}}}}},
        json{{"CAMERAS",
              {{"cam", {{"offer", {{"width", 640}, {"height", 480}, {"format", "YUY2"}}}}}}}},
        json{{"CAMERAS",
              {{"cam",
                {{"offer", {{"width", 640}, {"height", 480}, {"fps", -3}, {"format", "YUY2"}}}}}}}},
        json{{"CAMERAS", {{"cam", {{"controls", json::array({1, 2})}}}}}},
    };
    for (const json& values : cases) {
        SCOPED_TRACE(values.dump());
        write(values);
        const auto recalled = CameraMemory::recall("cam");
        EXPECT_FALSE(recalled.mirrored);
        EXPECT_FALSE(recalled.offer);
        EXPECT_TRUE(recalled.controls.empty());
        // And it is written over with what is remembered now.
        CameraMemory::rememberMirrored("cam", true);
        EXPECT_EQ(CameraMemory::recall("cam").mirrored, true);
    }
}

TEST_F(CameraMemoryTest, TheCamerasSeenLongestAgoGoWhenThereAreTooMany) {
    json cameras = json::object();
    // Fills the table exactly to its limit, with cam0 seen at 1000, cam1 at 1001 and so on, so the
    // order of age is known.
    for (std::size_t i = 0; i < CameraMemory::kMaxCameras; ++i)
        cameras["cam" + std::to_string(i)] = {{"mirror", true}, {"seen", 1000 + i}};
    write({{"CAMERAS", cameras}});
    CameraMemory::rememberMirrored("new", false);
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    const json saved = file()["CAMERAS"];
    // One camera past the limit pushes out one entry: cam0, the oldest, goes, while cam1 and the
    // newcomer stay.
    EXPECT_EQ(saved.size(), CameraMemory::kMaxCameras);
    EXPECT_FALSE(saved.contains("cam0"));
    EXPECT_TRUE(saved.contains("cam1"));
    EXPECT_TRUE(saved.contains("new"));
}

TEST_F(CameraMemoryTest, AnotherWindowsCamerasAreKeptWhenOneIsRemembered) {
    // This window read the file before the other one saved its camera.
    CameraMemory::rememberMirrored("ours", true);
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    auto other = NSUserDefaults::create(path());
    // Setting the key replaces the whole table, so the other window starts from the stored one and
    // adds to it.
    json theirs = other->objectForKey(kCamerasPreference);
    theirs["theirs"] = {{"controls", {{"brightness", 10}}}};
    theirs["ours"]["controls"] = {{"contrast", 3}};
    other->setObject(theirs, kCamerasPreference);
    ASSERT_TRUE(other->synchronize());

    CameraMemory::rememberControl("ours", PictureControlKind::Brightness, 99);
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
    const json saved = file()["CAMERAS"];
    EXPECT_EQ(saved["theirs"]["controls"]["brightness"], 10);
    // Both windows changed this camera: brightness comes from this one, contrast from the other.
    // Merging whole cameras rather than single controls would lose the contrast.
    EXPECT_EQ(saved["ours"]["controls"]["brightness"], 99);
    EXPECT_EQ(saved["ours"]["controls"]["contrast"], 3);
    EXPECT_EQ(saved["ours"]["mirror"], true);
}
