/*
 * Checks how the shared UIDevice keeps an orientation and when it announces a change through
 * NSNotificationCenter. The fixture registers a new Watcher with the default center for each test;
 * the center calls it by selector name, and it records the orientation of the device that posted.
 * The tests drive the device, then compare its state and the recorded list. Device and center are
 * shared across tests, so set-up and tear-down reset the one and unregister from the other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/NSNotificationCenter.h"
#include "platform/core/UIDevice.h"

namespace {

class Watcher : public Object {
public:
    static std::shared_ptr<Watcher> create() { return std::shared_ptr<Watcher>(new Watcher); }
    static const ClassInfo& classInfo() {
        // SetUp gives addObserver the same "turned:" string, so the two have to change together.
        static const ClassInfo info =
            ClassBuilder<Watcher, Object>("Watcher").selector("turned:", &Watcher::turned).build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    void turned(std::shared_ptr<NSNotification> n) {
        auto device = std::dynamic_pointer_cast<UIDevice>(n->object());
        // Reads the device at delivery, so the new orientation must be stored before the post. A
        // notification without a device records -1, which no test expects.
        seen.push_back(device ? device->orientation() : -1);
    }
    std::vector<int> seen;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = UIDevice::currentDevice();
        device->reset();
        watcher = Watcher::create();
        NSNotificationCenter::defaultCenter()->addObserver(
            watcher, "turned:", UIDeviceOrientationDidChangeNotification, nullptr);
    }
    void TearDown() override {
        // Unregistered before the reset, so nothing the reset does can reach this watcher.
        NSNotificationCenter::defaultCenter()->removeObserver(watcher.get());
        device->reset();
    }
    std::shared_ptr<UIDevice> device;
    std::shared_ptr<Watcher> watcher;
};

TEST_F(DeviceTest, NotificationName) {
    EXPECT_STREQ(UIDeviceOrientationDidChangeNotification,
                 "UIDeviceOrientationDidChangeNotification");
    EXPECT_EQ(UIDevice::currentDevice(), device);
}

TEST_F(DeviceTest, ChangesArePostedOnlyWhileGenerationIsOn) {
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
    EXPECT_EQ(device->orientation(), UIDeviceOrientationLandscapeLeft);
    EXPECT_TRUE(watcher->seen.empty());

    device->beginGeneratingDeviceOrientationNotifications();
    device->setOrientation(UIDeviceOrientationLandscapeRight);
    device->setOrientation(UIDeviceOrientationLandscapeRight);  // no change, no post
    device->setOrientation(UIDeviceOrientationFaceUp);
    // 4 and 5 are LandscapeRight and FaceUp. The change made before generation began is not
    // delivered late.
    EXPECT_EQ(watcher->seen, (std::vector<int>{4, 5}));

    device->endGeneratingDeviceOrientationNotifications();
    device->setOrientation(UIDeviceOrientationPortrait);
    EXPECT_EQ(watcher->seen.size(), 2u);
}

TEST_F(DeviceTest, GenerationIsCounted) {
    struct Step {
        int delta;  // +1 begin, -1 end
        bool generating;
        UIDeviceOrientation set;
        bool posted;
    };
    // The open begins run 1, 2, 1, 0, 0, 1. Each step sets an orientation different from the last,
    // so only the count can hold back a post.
    const std::vector<Step> steps = {
        {+1, true, UIDeviceOrientationLandscapeLeft, true},
        {+1, true, UIDeviceOrientationPortraitUpsideDown, true},
        {-1, true, UIDeviceOrientationLandscapeRight, true},  // one begin still open
        {-1, false, UIDeviceOrientationPortrait, false},
        {-1, false, UIDeviceOrientationLandscapeLeft, false},  // unbalanced end is ignored
        {+1, true, UIDeviceOrientationFaceDown, true},         // ... so one begin is enough
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        if (s.delta > 0)
            device->beginGeneratingDeviceOrientationNotifications();
        else
            device->endGeneratingDeviceOrientationNotifications();
        EXPECT_EQ(device->isGeneratingDeviceOrientationNotifications(), s.generating) << i;
        const auto before = watcher->seen.size();
        device->setOrientation(s.set);
        EXPECT_EQ(watcher->seen.size() - before, s.posted ? 1u : 0u) << i;
    }
}

TEST_F(DeviceTest, ValuesOutsideTheEnumerationAreIgnored) {
    device->beginGeneratingDeviceOrientationNotifications();
    device->setOrientation(static_cast<UIDeviceOrientation>(7));
    device->setOrientation(static_cast<UIDeviceOrientation>(-1));
    // Portrait is what reset() leaves behind.
    EXPECT_EQ(device->orientation(), UIDeviceOrientationPortrait);
    EXPECT_TRUE(watcher->seen.empty());
    // Unknown is 0, the lowest accepted value, and is posted like the others.
    device->setOrientation(UIDeviceOrientationUnknown);
    EXPECT_EQ(watcher->seen, (std::vector<int>{0}));
}

}  // namespace
