// The list of keys in the app: F1 and ? open it over the screen, with every key of the table,
// and it takes the keys of the screen it covers until Escape, F1 or its Close button closes it.

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/RunLoop.h"
#include "platform/host/HostSession.h"
#include "platform/host/KeyCommands.h"
#include "platform/host/KeyListView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace {

using platform::KeyListView;
using platform::KeyResult;

std::vector<std::string> labelsIn(const std::shared_ptr<UIView>& view) {
    std::vector<std::string> texts;
    std::function<void(const std::shared_ptr<UIView>&)> walk =
        [&](const std::shared_ptr<UIView>& v) {
            if (auto label = std::dynamic_pointer_cast<UILabel>(v)) texts.push_back(label->text());
            for (const auto& sub : v->subviews()) walk(sub);
        };
    walk(view);
    return texts;
}

class KeyList : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        UIApplication::sharedApplication()->reset();
        window = UIWindow::create();
        window->makeKeyAndVisible();
        button = UIButton::create(CGRectMake(100, 200, 120, 40));
        window->addSubview(button);
    }
    void TearDown() override {
        window.reset();
        UIApplication::sharedApplication()->reset();
        RunLoop::main().reset();
    }
    KeyResult key(const char* name) { return platform::performKey(session, name, 0); }

    platform::HostSession session{1, platform::HostClock::Manual};
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIButton> button;
};

TEST_F(KeyList, ListsEveryKeyAndCoversTheScreenUntilClosed) {
    for (const char* opener : {"F1", "?"}) {
        SCOPED_TRACE(opener);
        ASSERT_EQ(key(opener), KeyResult::Done);
        auto list = KeyListView::shown();
        ASSERT_TRUE(list);
        // Over the screen's views (the panel beside the screen lies apart, above them).
        auto screenViews = window->subviews();
        std::erase(screenViews, window->sideView());
        EXPECT_EQ(screenViews.back(), list);
        EXPECT_EQ(list->frame(), window->bounds());
        const auto texts = labelsIn(list);
        for (const auto& line : platform::keyHelpLines()) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), line.keys), texts.end()) << line.keys;
            EXPECT_NE(std::find(texts.begin(), texts.end(), line.does), texts.end()) << line.does;
        }
        // Every line inside the panel and above its Close button, none cut off at the bottom.
        auto panel = list->subviews().front();
        auto close = window->findDescendantOfTypeNamed<UIButton>(KeyListView::kCloseTitle);
        ASSERT_TRUE(close);
        for (const auto& sub : panel->subviews()) {
            if (sub == close) continue;
            EXPECT_LE(CGRectGetMaxY(sub->frame()), close->frame().origin.y);
            // Nothing cut off at the side either: a long line takes a second one.
            if (auto label = std::dynamic_pointer_cast<UILabel>(sub)) {
                EXPECT_TRUE(label->showsWholeText()) << label->text();
            }
        }
        EXPECT_LE(CGRectGetMaxY(close->frame()), panel->bounds().size.height);

        // The screen underneath gets no focus while the list is over it: only Close does, and
        // the panel beside the screen, which the list leaves uncovered.
        ASSERT_EQ(key("Tab"), KeyResult::Done);
        auto focused = window->focusedView();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->name(), KeyListView::kCloseTitle);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(key("Tab"), KeyResult::Done);
            auto now = window->focusedView();
            ASSERT_TRUE(now);
            EXPECT_TRUE(now == focused || now->isDescendantOfView(window->sideView().get()))
                << now->name();
        }
        while (window->focusedView() != focused) ASSERT_EQ(key("Tab"), KeyResult::Done);
        // Escape drops that focus first, then closes the list; the other opener closes it too.
        ASSERT_EQ(key("Escape"), KeyResult::Done);
        EXPECT_TRUE(KeyListView::shown());
        ASSERT_EQ(key(std::string(opener) == "F1" ? "Escape" : "F1"), KeyResult::Done);
        EXPECT_FALSE(KeyListView::shown());
    }
    ASSERT_EQ(key("Tab"), KeyResult::Done);
    EXPECT_EQ(window->focusedView(), button);
}

}  // namespace
