// The settings screen with its real layout, on the manual clock, over a stand-in for the
// camera controller that records when it is asked to rebuild its overlay.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/Preferences.h"
#include "app/SettingsViewController.h"
#include "platform/core/NSUserDefaults.h"
#include "platform/core/RunLoop.h"
#include "platform/services/MFMailComposeViewController.h"
#include "platform/services/MailService.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/layout/Layout.h"

namespace {

// What the camera controller is to the settings screen: a controller that answers
// constructOverlay by name. It notes what the store and the screen looked like at that moment.
class CameraStandIn final : public UIViewController {
public:
    // The static is built on the first call and shared by later ones. The selector entry ties the
    // string "constructOverlay" to the member, which is how the settings screen can reach it
    // without knowing this type.
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<CameraStandIn, UIViewController>("CameraStandIn")
                .selector("constructOverlay", &CameraStandIn::constructOverlay)
                .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
    // The constructor is private, which rules out make_shared, so the object is made with new
    // inside the class and handed straight to its owner.
    static std::shared_ptr<CameraStandIn> create() {
        return std::shared_ptr<CameraStandIn>(new CameraStandIn);
    }

    // Takes its notes while the call is running, so the order of steps inside save can be read
    // back afterwards. A call that came before the store was written would leave the old value, or
    // -1 when the key was absent.
    void constructOverlay() {
        auto defaults = NSUserDefaults::standardUserDefaults();
        storedAtRebuild.push_back(defaults->hasKey(DEFAULT_ASPECT_RATIO)
                                      ? defaults->integerForKey(DEFAULT_ASPECT_RATIO)
                                      : -1);
        // False both when no screen was handed over and when the screen has already left its
        // superview. A true entry therefore proves that the rebuild happened while the settings
        // view was still up.
        screenShownAtRebuild.push_back(screen && screen->superview() != nullptr);
    }

    // A strong reference to the settings view, filled in by openSettings. It keeps the view alive
    // after the view leaves the window, but it does not hold the controller.
    std::shared_ptr<UIView> screen;
    std::vector<long> storedAtRebuild;
    std::vector<bool> screenShownAtRebuild;

private:
    CameraStandIn() = default;
};

// Gives each test its own temporary folder, preferences file, outbox, clock and window. The run
// loop, application, mail service and defaults are process-wide, so both SetUp and TearDown reset
// them; state left behind would leak into the next test.
class SettingsScreen : public ::testing::Test {
protected:
    // A failed ASSERT in here ends SetUp and skips the test body, yet TearDown still runs. The
    // window may then be null, which TearDown has to allow for.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "snapora-settings-XXXXXX");
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
        // std::string and the name is copied to m_dir only afterwards.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_dir = pattern;
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        // The manual clock stands still unless a test moves it, so a time read before an action
        // can be compared exactly with the start time that the action logs.
        RunLoop::main().manualClock()->set(100);
        platform::AnimationLog::shared().clear();
        UIApplication::sharedApplication()->reset();
        // The handler captures this fixture and writes into openedURLs, so it must not be called
        // once the fixture is gone. Returning true reports each URL as opened.
        UIApplication::sharedApplication()->setURLHandler([this](const std::string& url) {
            openedURLs.push_back(url);
            return true;
        });
        platform::MailService::shared().reset();
        platform::MailService::shared().setOutboxFolder(m_dir + "/outbox");
        NSUserDefaults::setStandardPath(m_dir + "/preferences.json");
        registerAppClasses();

        // The same 320 x 480 is used as the limit when the layout test checks that the buttons are
        // on screen, so the two must change together.
        window = UIWindow::create(CGRectMake(0, 0, 320, 480));
        window->makeKeyAndVisible();
        camera = CameraStandIn::create();
        // The camera view goes in first, so a settings view added later lies above it.
        window->addSubview(camera->view());
    }

    void TearDown() override {
        // Walks over a copy of the list, because removeFromSuperview changes the window's own list
        // during the loop. The null check covers a SetUp that stopped early.
        if (window)
            for (auto& view : std::vector(window->subviews())) view->removeFromSuperview();
        RunLoop::main().reset();
        UIApplication::sharedApplication()->reset();
        platform::MailService::shared().reset();
        // The store is pointed away from the folder before the folder is deleted below.
        NSUserDefaults::setStandardPath({});
        // With an error_code, remove_all reports failure instead of throwing, so a folder that
        // cannot be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    static std::shared_ptr<NSUserDefaults> defaults() {
        return NSUserDefaults::standardUserDefaults();
    }

    // The controller as the main layout leaves it, its view loaded and flipped in over the
    // camera as the camera does it.
    std::shared_ptr<SettingsViewController> openSettings() {
        // The delegate is set before view() is asked for, so it is in place by the time the view
        // loads. camera->screen must be filled in before any save, or constructOverlay would
        // record the screen as not shown. The fixture's camera must still exist when this is
        // called.
        auto settings = SettingsViewController::create();
        settings->setDelegate(camera);
        auto view = settings->view();
        camera->screen = view;
        window->addSubview(view);
        return settings;
    }

    template <class T>
    std::shared_ptr<T> named(const std::shared_ptr<SettingsViewController>& settings,
                             std::string_view name) {
        // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
        // A missing view is reported here and comes back as null, so a caller that must not go on
        // needs its own ASSERT.
        auto found = settings->view()->findDescendantOfTypeNamed<T>(name);
        EXPECT_TRUE(found) << "no " << T::classInfo().name() << " named " << name;
        return found;
    }

    // A person moving a control: its value changes and its action goes out by name.
    static void slide(const std::shared_ptr<UISlider>& slider, float value) {
        // The value is set before the action is sent, so the handler finds the new value in the
        // slider.
        slider->setValue(value);
        slider->sendActionsForControlEvents(UIControlEventValueChanged);
    }
    static void press(const std::shared_ptr<UIButton>& button) {
        button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
    static std::string previewName(const std::shared_ptr<SettingsViewController>& settings) {
        // A missing picture becomes the text "(none)", so a comparison fails with a readable
        // message instead of dereferencing null.
        auto& image = settings->aspectRatioPreview()->image();
        return image ? image->resourceName() : std::string("(none)");
    }

    const std::string& directory() const { return m_dir; }

    std::shared_ptr<UIWindow> window;
    // Strong, so the camera lives as long as the fixture unless a test lets go of it on purpose.
    std::shared_ptr<CameraStandIn> camera;
    std::vector<std::string> openedURLs;

private:
    std::string m_dir;
};

TEST_F(SettingsScreen, TheLayoutConnectsEveryOutletAndControl) {
    auto settings = openSettings();
    ASSERT_TRUE(settings->aspectRatioSlider());
    ASSERT_TRUE(settings->aspectRatioPreview());
    ASSERT_TRUE(settings->slimmerSlider());
    ASSERT_TRUE(settings->isReducingLabel());
    ASSERT_TRUE(settings->slimmerLabel());
    ASSERT_TRUE(settings->screenIsButton());
    // Scripts reach the views by the outlet names and the buttons by their actions.
    EXPECT_EQ(named<UISlider>(settings, "aspectRatioSlider"), settings->aspectRatioSlider());
    EXPECT_EQ(named<UIImageView>(settings, "aspectRatioPreview"), settings->aspectRatioPreview());
    EXPECT_EQ(named<UISlider>(settings, "slimmerSlider"), settings->slimmerSlider());
    EXPECT_EQ(named<UILabel>(settings, "isReducingLabel"), settings->isReducingLabel());
    EXPECT_EQ(named<UILabel>(settings, "slimmerLabel"), settings->slimmerLabel());
    EXPECT_EQ(named<UISwitch>(settings, "screenIsButton"), settings->screenIsButton());
    // Each name serves twice: it finds the button in the view tree and it is the one action the
    // button must send. Comparing with a one-element list also fails a button that is wired twice
    // or to a second action.
    for (const char* action : {"save", "tellFriend", "upgrade", "moreApps"}) {
        auto button = named<UIButton>(settings, action);
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->currentTitle().empty()) << action;
        EXPECT_EQ(button->actionsForTarget(settings.get(), UIControlEventTouchUpInside),
                  std::vector<std::string>{action});
        // On screen and not covered by the edge.
        const CGRect onScreen = button->convertRectToView(button->bounds(), nullptr);
        // Converting to a null view gives window coordinates, so the limits are the window's edges
        // whatever views the button is nested in.
        EXPECT_GE(CGRectGetMinX(onScreen), 0) << action;
        EXPECT_GE(CGRectGetMinY(onScreen), 0) << action;
        EXPECT_LE(CGRectGetMaxX(onScreen), 320) << action;
        EXPECT_LE(CGRectGetMaxY(onScreen), 480) << action;
    }
    // The aspect-ratio slider's ends round to 1 and 20; the slimmer slider spans 0.
    auto ratio = settings->aspectRatioSlider();
    EXPECT_EQ(aspectRatioIndexFromSliderValue(ratio->minimumValue()), 1);
    EXPECT_EQ(aspectRatioIndexFromSliderValue(ratio->maximumValue()), 20);
    // Zero must lie strictly inside the range, so that both a reduction and an addition can be
    // reached. An untouched slider at 0 reads as an addition of 0.0%.
    EXPECT_LT(settings->slimmerSlider()->minimumValue(), 0.0f);
    EXPECT_GT(settings->slimmerSlider()->maximumValue(), 0.0f);
    EXPECT_EQ(settings->isReducingLabel()->text(), "Weight Addition");
    EXPECT_EQ(settings->slimmerLabel()->text(), "0.0%");
}

TEST_F(SettingsScreen, TheSwitchStartsFromTheStore) {
    for (bool stored : {false, true}) {
        defaults()->setBool(stored, SCREEN_IS_BUTTON);
        auto settings = openSettings();
        EXPECT_EQ(settings->screenIsButton()->isOn(), stored);
        // Takes the old screen down so the next pass starts with only the camera in the window.
        settings->view()->removeFromSuperview();
    }
    // An absent key must look the same as a stored false.
    defaults()->removeObjectForKey(SCREEN_IS_BUTTON);
    EXPECT_FALSE(openSettings()->screenIsButton()->isOn());
}

// Opens the screen, checks the slider and preview, then saves without touching anything. Absent
// and 0 both give 4, and 4 is what save then stores. A stored 25 shows as 20, and 20 replaces it
// in the store.
TEST_F(SettingsScreen, TheAspectRatioStartsFromTheStoreSoSavingKeepsIt) {
    const struct {
        long stored;  // -1: absent
        float slider;
        const char* preview;
        long saved;
    } cases[] = {
        {-1, 4, "ratio_thumb_04.png", 4},
        {0, 4, "ratio_thumb_04.png", 4},
        {7, 7, "ratio_thumb_07.png", 7},
        {1, 1, "ratio_thumb_01.png", 1},
        {20, 20, "ratio_thumb_20.png", 20},
        // Beyond the slider's end: the slider shows its end, and saving stores what it shows.
        {25, 20, "ratio_thumb_20.png", 20},
    };
    for (auto c : cases) {
        // A negative entry in the table removes the key, so the absent case is not confused with a
        // stored 0.
        if (c.stored < 0)
            defaults()->removeObjectForKey(DEFAULT_ASPECT_RATIO);
        else
            defaults()->setInteger(c.stored, DEFAULT_ASPECT_RATIO);
        auto settings = openSettings();
        // Exact comparison is fine here, since whole numbers this small are represented exactly in
        // a float.
        EXPECT_EQ(settings->aspectRatioSlider()->value(), c.slider) << c.stored;
        EXPECT_EQ(previewName(settings), c.preview) << c.stored;
        press(named<UIButton>(settings, "save"));
        EXPECT_EQ(defaults()->integerForKey(DEFAULT_ASPECT_RATIO), c.saved) << c.stored;
    }
}

// Halves round up: 3.5 gives 4 while 3.49 gives 3, and 19.5 gives 20. Checking the preview and the
// stored number against the same row shows that both use the same rounding.
TEST_F(SettingsScreen, ThePreviewFollowsTheRoundedSliderAndSaveStoresTheSame) {
    const struct {
        float value;
        const char* preview;
        long stored;
    } cases[] = {
        {3.5f, "ratio_thumb_04.png", 4}, {3.49f, "ratio_thumb_03.png", 3},
        {6.5f, "ratio_thumb_07.png", 7}, {6.49f, "ratio_thumb_06.png", 6},
        {1.2f, "ratio_thumb_01.png", 1}, {19.5f, "ratio_thumb_20.png", 20},
    };
    auto settings = openSettings();
    auto slider = settings->aspectRatioSlider();
    for (auto c : cases) {
        // The key is cleared on each pass, since the save of the pass before has written it.
        // Otherwise hasKey could not show whether the slide itself wrote anything.
        defaults()->removeObjectForKey(DEFAULT_ASPECT_RATIO);
        slide(slider, c.value);
        EXPECT_EQ(previewName(settings), c.preview) << c.value;
        // Moving the slider writes nothing.
        EXPECT_FALSE(defaults()->hasKey(DEFAULT_ASPECT_RATIO)) << c.value;
        settings->save();
        EXPECT_EQ(defaults()->integerForKey(DEFAULT_ASPECT_RATIO), c.stored) << c.value;
        // save took the view out of the window, so it is put back for the next value.
        window->addSubview(settings->view());
    }
}

// The direction follows the sign of the raw value, not of the rounded text: -0.04 reads "0.0%" and
// is still a reduction, while exactly 0 counts as an addition. The text carries the size without a
// sign, so the sign survives only in the direction label and in the store.
TEST_F(SettingsScreen, TheSlimmerShowsTheSizeAndStoresTheSign) {
    const struct {
        float value;
        const char* direction;
        const char* percentage;
    } cases[] = {
        {0.0f, "Weight Addition", "0.0%"},     {-0.04f, "Weight Reduction", "0.0%"},
        {-12.5f, "Weight Reduction", "12.5%"}, {12.5f, "Weight Addition", "12.5%"},
        {0.06f, "Weight Addition", "0.1%"},    {-25.0f, "Weight Reduction", "25.0%"},
    };
    auto settings = openSettings();
    for (auto c : cases) {
        slide(settings->slimmerSlider(), c.value);
        EXPECT_EQ(settings->isReducingLabel()->text(), c.direction) << c.value;
        EXPECT_EQ(settings->slimmerLabel()->text(), c.percentage) << c.value;
        // The float must come back from the store bit for bit, sign included; the rounding to one
        // decimal is for the label alone.
        EXPECT_EQ(defaults()->floatForKey(SLIMMER_PERCENTAGE), c.value) << c.value;
    }
    // The stored value is not read back: a new screen starts as the layout gives it.
    settings->view()->removeFromSuperview();
    auto again = openSettings();
    // The store still holds -25 from the last row, so a screen that read it back would start at
    // -25 and say "Weight Reduction".
    EXPECT_EQ(again->slimmerSlider()->value(), 0.0f);
    EXPECT_EQ(again->isReducingLabel()->text(), "Weight Addition");
}

TEST_F(SettingsScreen, TheSwitchIsWrittenAtOnceAndNotAgainOnSave) {
    auto settings = openSettings();
    auto control = settings->screenIsButton();
    control->setOn(true);
    control->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_TRUE(defaults()->boolForKey(SCREEN_IS_BUTTON));
    EXPECT_EQ(window, settings->view()->superview());  // still on the settings screen

    // With the key removed, any write by save would bring it back, which the next check would
    // notice.
    defaults()->removeObjectForKey(SCREEN_IS_BUTTON);
    settings->save();
    EXPECT_FALSE(defaults()->hasKey(SCREEN_IS_BUTTON));

    window->addSubview(settings->view());
    control->setOn(false);
    control->sendActionsForControlEvents(UIControlEventValueChanged);
    // Off has to be stored as a real false. boolForKey alone could not tell that from an absent
    // key, so hasKey is checked as well.
    EXPECT_TRUE(defaults()->hasKey(SCREEN_IS_BUTTON));
    EXPECT_FALSE(defaults()->boolForKey(SCREEN_IS_BUTTON));
}

TEST_F(SettingsScreen, SaveStoresThenRebuildsTheOverlayThenFlipsOutFromTheRight) {
    auto settings = openSettings();
    slide(settings->aspectRatioSlider(), 9.0f);
    // Drops whatever was logged while the screen opened, so the single transition counted below
    // belongs to the save.
    platform::AnimationLog::shared().clear();
    const double savedAt = RunLoop::main().now();
    press(named<UIButton>(settings, "save"));

    // One entry means one rebuild, and the 9 in it means the new ratio was already in the store
    // when the overlay was rebuilt.
    EXPECT_EQ(camera->storedAtRebuild, std::vector<long>{9});
    EXPECT_EQ(camera->screenShownAtRebuild, std::vector<bool>{true});
    EXPECT_FALSE(settings->view()->superview());
    EXPECT_EQ(camera->view()->superview(), window);
    auto transitions = platform::AnimationLog::shared().transitions();
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(transitions.size(), 1u);
    // The log keeps its container weakly, so it must be locked before it is compared with the
    // window.
    EXPECT_EQ(transitions[0].container.lock(), window);
    EXPECT_EQ(transitions[0].transition, UIViewAnimationTransitionFlipFromRight);
    EXPECT_DOUBLE_EQ(transitions[0].duration, 0.5);
    EXPECT_DOUBLE_EQ(transitions[0].start, savedAt);
    EXPECT_TRUE(transitions[0].cache);
}

// The camera expires only if the settings controller does not own its delegate. The test lets go
// of each reference it set up, proves with the weak pointer that the camera is gone, and then
// saves.
TEST_F(SettingsScreen, SavingWithTheCameraGoneStillStoresAndCloses) {
    auto settings = openSettings();
    slide(settings->aspectRatioSlider(), 12.0f);
    camera->screen.reset();
    camera->view()->removeFromSuperview();
    std::weak_ptr<CameraStandIn> gone = camera;
    camera.reset();
    ASSERT_TRUE(gone.expired());
    settings->save();
    EXPECT_EQ(defaults()->integerForKey(DEFAULT_ASPECT_RATIO), 12);
    EXPECT_FALSE(settings->view()->superview());
}

TEST_F(SettingsScreen, TheRecommendationMail) {
    auto settings = openSettings();
    press(named<UIButton>(settings, "tellFriend"));
    auto composer =
        std::dynamic_pointer_cast<MFMailComposeViewController>(settings->modalViewController());
    ASSERT_TRUE(composer);
    // Kept as a separate value, so the checks do not depend on the composer, which is released
    // further down.
    const platform::MailMessage message = composer->message();
    EXPECT_EQ(message.subject, "Snapora");
    EXPECT_EQ(message.body,
              "Hey,\nCheck out Snapora for the iPhone\n\n"
              "https://itunes.apple.com/WebObjects/MZStore.woa/wa/viewSoftware?id=1234&mt=8");
    EXPECT_FALSE(message.bodyIsHTML);
    EXPECT_TRUE(message.to.empty());
    EXPECT_TRUE(message.attachments.empty());
    // The delegate is seen through its interface type, so it is cast by way of Object to the
    // controller type before the two pointers are compared.
    EXPECT_EQ(std::dynamic_pointer_cast<SettingsViewController>(
                  std::dynamic_pointer_cast<Object>(composer->mailComposeDelegate())),
              settings);
    EXPECT_TRUE(composer->view()->isInVisibleWindow());
    // Asking again while the composer is up must leave the same composer in place, not present a
    // second one.
    settings->tellFriend();
    EXPECT_EQ(settings->modalViewController(), composer);

    // Whatever the outcome, the composer goes away and is released.
    std::weak_ptr<MFMailComposeViewController> watched = composer;
    composer->cancel();
    // The test's own strong reference has to go too, and the run loop must finish its due work,
    // before the weak pointer can show whether something else still holds the composer.
    composer.reset();
    RunLoop::main().runDue();
    EXPECT_FALSE(settings->modalViewController());
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(settings->view()->superview(), window);
}

// Calls the delegate method directly and passes an error with each result, successes included, so
// dismissal cannot depend on either argument. Each pass needs the previous composer gone, because
// tellFriend leaves an existing one in place.
TEST_F(SettingsScreen, TheComposerIsDismissedForEveryResult) {
    auto settings = openSettings();
    for (long result : {MFMailComposeResultCancelled, MFMailComposeResultSaved,
                        MFMailComposeResultSent, MFMailComposeResultFailed}) {
        settings->tellFriend();
        auto composer =
            std::dynamic_pointer_cast<MFMailComposeViewController>(settings->modalViewController());
        ASSERT_TRUE(composer);
        settings->mailComposeController(composer, static_cast<MFMailComposeResult>(result),
                                        NSError::create("test", result, "outcome"));
        EXPECT_FALSE(settings->modalViewController()) << result;
    }
}

TEST_F(SettingsScreen, TellFriendWithoutMailDoesNothing) {
    platform::MailService::shared().setMailDisabled(true);
    auto settings = openSettings();
    // A copy of the list, taken before the press, so a view added by it would show up as a
    // difference.
    const auto before = window->subviews();
    press(named<UIButton>(settings, "tellFriend"));
    EXPECT_FALSE(settings->modalViewController());
    EXPECT_EQ(window->subviews(), before);
    EXPECT_TRUE(openedURLs.empty());
    EXPECT_TRUE(platform::AnimationLog::shared().records().empty());
}

TEST_F(SettingsScreen, TheStoreLinksGoToTheApplicationsURLHandler) {
    auto settings = openSettings();
    press(named<UIButton>(settings, "upgrade"));
    press(named<UIButton>(settings, "moreApps"));
    // Compares the whole list, so an extra URL or the wrong order fails as well.
    EXPECT_EQ(openedURLs,
              (std::vector<std::string>{
                  "https://itunes.apple.com/WebObjects/MZStore.woa/wa/viewSoftware?id=1234&mt=8",
                  "https://itunes.apple.com/WebObjects/MZSearch.woa/wa/"
                  "search?submit=seeAllLockups&media=software&entity=software&term=Vexilo"}));
}

TEST_F(SettingsScreen, ConfiguredStoreLinksStayOneURLEach) {
    auto settings = openSettings();
    auto configured = StoreSettings::parse(
        R"({"host": "https://store.example.org", "upgradeId": "55 66&x=1", "publisher": "Vexilo Apps"})");
    // Stops before value() is used on a failed parse.
    ASSERT_FALSE(configured.isError()) << configured.error().message();
    settings->setStoreSettings(configured.value());
    settings->upgrade();
    settings->moreApps();
    // The id "55 66&x=1" becomes "55%2066%26x%3D1": the space, the ampersand and the equals sign
    // are all escaped, so the id cannot add a parameter of its own to the link.
    EXPECT_EQ(
        openedURLs,
        (std::vector<std::string>{
            "https://store.example.org/WebObjects/MZStore.woa/wa/"
            "viewSoftware?id=55%2066%26x%3D1&mt=8",
            "https://store.example.org/WebObjects/MZSearch.woa/wa/"
            "search?submit=seeAllLockups&media=software&entity=software&term=Vexilo%20Apps"}));
    // The mail links the product itself, on the configured host.
    EXPECT_EQ(settings->recommendationBody(),
              "Hey,\nCheck out Snapora for the iPhone\n\n"
              "https://store.example.org/WebObjects/MZStore.woa/wa/viewSoftware?id=1234&mt=8");
}

// The first layout parses but ties the slider outlet to a plain UIView; the second is JSON cut off
// in the middle. In both cases the controller must still have a view and must cope with null
// outlets in each action called here.
TEST_F(SettingsScreen, ABrokenLayoutGivesAPlainScreenWhoseActionsDoNoHarm) {
    const std::string layouts = directory() + "/layouts";
    std::filesystem::create_directories(layouts);
    const std::string previous = platform::Layout::directory();
    const char* broken[] = {
        R"({"owner": {"outlets": {"view": "root", "aspectRatioSlider": "root"}},
            "objects": [{"id": "root", "class": "UIView"}]})",
        R"({"objects": [{"id": "root", "class": "UIView", "subviews": [)",
    };
    defaults()->setInteger(9, DEFAULT_ASPECT_RATIO);
    for (const char* text : broken) {
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before the layout is read.
        std::ofstream(layouts + "/SettingsViewController.json") << text;
        platform::Layout::setDirectory(layouts);
        auto settings = openSettings();
        // Put back as soon as openSettings has loaded the view, so later layouts come from the
        // usual folder.
        platform::Layout::setDirectory(previous);
        EXPECT_FALSE(settings->aspectRatioSlider());
        EXPECT_FALSE(settings->screenIsButton());
        settings->aspectRatioSelected();
        // Null stands for the sender, so these actions must not rely on the control that sent
        // them.
        settings->slimmer(nullptr);
        settings->screenIsButton(nullptr);
        settings->upgrade();
        settings->save();
        // Without a slider there is nothing to store: the stored choice stays.
        EXPECT_EQ(defaults()->integerForKey(DEFAULT_ASPECT_RATIO), 9);
        EXPECT_FALSE(settings->view()->superview());
    }
    // One upgrade in each of the two passes gives two URLs.
    EXPECT_EQ(openedURLs.size(), 2u);
}

TEST_F(SettingsScreen, TheScreenStaysInPortrait) {
    auto settings = SettingsViewController::create();
    EXPECT_TRUE(settings->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationPortrait));
    for (auto other : {UIInterfaceOrientationPortraitUpsideDown,
                       UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationLandscapeRight})
        EXPECT_FALSE(settings->shouldAutorotateToInterfaceOrientation(other)) << other;
}

// Presents and dismisses the composer and saves before leaving the scope, so a reference kept by
// any of these steps would show. camera->screen still holds the view at the end, so the view must
// not own its controller either.
TEST_F(SettingsScreen, TheControllerIsReleasedWithNothingHoldingIt) {
    std::weak_ptr<SettingsViewController> watched;
    {
        auto settings = openSettings();
        watched = settings;
        settings->tellFriend();
        settings->dismissModalViewControllerAnimated(false);
        settings->save();
    }
    // Runs the work that is due first, since a pending callback may still hold the controller.
    RunLoop::main().runDue();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
