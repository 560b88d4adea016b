/*
 * Tests calling methods and setting outlets by name, and the run loop that carries delayed and
 * posted calls. Two small classes describe themselves through ClassBuilder; a call by selector
 * looks up that description, converts the Value arguments and ends in a method that records what
 * arrived. The loop tests use a manual clock and move time themselves, so due times are exact. All
 * of them share the one main loop, which the fixture resets before and after each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/RunLoop.h"

namespace {

// The creatable class: its description carries a factory, which the registry test uses to make one
// by name. It also serves as the specific type that Target's selector and outlet insist on.
class Widget : public Object {
public:
    static std::shared_ptr<Widget> create() { return std::shared_ptr<Widget>(new Widget); }
    static const ClassInfo& classInfo() {
        static const ClassInfo info = ClassBuilder<Widget, Object>("Widget").creatable().build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }
};

// Receives the calls and keeps their arguments in public fields. Its selectors cover an object, an
// unsigned, a float and an enumeration; in their names each colon stands for one argument.
class Target : public Object {
public:
    static std::shared_ptr<Target> create() { return std::shared_ptr<Target>(new Target); }
    static const ClassInfo& classInfo() {
        static const ClassInfo info = ClassBuilder<Target, Object>("Target")
                                          .selector("fire", &Target::fire)
                                          .selector("take:", &Target::take)
                                          .selector("mix:count:ratio:", &Target::mix)
                                          .selector("setMode:", &Target::setMode)
                                          .outlet("widget", &Target::setWidget)
                                          .outlet("delegate", &Target::setDelegate)
                                          .build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }

    // The gap at 1 makes Fast's value differ from its position in the list, so passing on the
    // position would be noticed.
    enum class Mode : int { Off = 0, Fast = 2 };
    void fire() { ++fired; }
    void setMode(Mode m) { mode = m; }
    void take(std::shared_ptr<Widget> w) { taken = w; }
    void mix(std::shared_ptr<Object> o, unsigned count, float ratio) {
        mixedObject = o;
        mixedCount = count;
        mixedRatio = ratio;
    }
    void setWidget(std::shared_ptr<Widget> w) { widget = std::move(w); }
    // Held weakly, unlike the widget: a delegate lives only as long as someone else owns it.
    void setDelegate(std::weak_ptr<Object> d) { delegate = std::move(d); }

    int fired = 0;
    Mode mode = Mode::Off;
    std::shared_ptr<Widget> taken;
    std::shared_ptr<Object> mixedObject;
    unsigned mixedCount = 0;
    float mixedRatio = 0;
    std::shared_ptr<Widget> widget;
    std::weak_ptr<Object> delegate;
};

TEST(Object, SendsKnownSelectorsAndIgnoresUnknownOnes) {
    auto t = Target::create();
    EXPECT_TRUE(t->performSelector("fire"));
    EXPECT_FALSE(t->performSelector("explode"));
    EXPECT_EQ(t->fired, 1);
    EXPECT_TRUE(t->respondsToSelector("take:"));
    // The colon is part of the name, so "take" is a different selector from "take:".
    EXPECT_FALSE(t->respondsToSelector("take"));
}

TEST(Object, ConvertsArgumentsAndTreatsMissingOnesAsNil) {
    auto t = Target::create();
    auto w = Widget::create();
    // The Value carries a plain Object pointer; the conversion has to turn it back into the Widget
    // that take expects.
    t->performSelector("take:", Value{std::static_pointer_cast<Object>(w)});
    EXPECT_EQ(t->taken, w);
    // The field still holds w from the call before, so a null here shows that the method ran and
    // was given nil.
    t->performSelector("take:", Value{});
    EXPECT_EQ(t->taken, nullptr);

    // Two arguments for three parameters: 2LL arrives as an unsigned 2, and the missing ratio as
    // 0.
    const Value args[] = {Value{std::static_pointer_cast<Object>(w)}, Value{2LL}};
    t->performSelector("mix:count:ratio:", args);
    EXPECT_EQ(t->mixedObject, w);
    EXPECT_EQ(t->mixedCount, 2u);
    EXPECT_EQ(t->mixedRatio, 0.0f);
}

#if SNAPORA_DEBUG_CHECKS_ON
// A wrong type is a wiring fault: the test build stops on it and says which selector and types.
TEST(ObjectDeathTest, AnArgumentOfTheWrongTypeStopsTheProgram) {
    // This style starts the test binary afresh for each death check instead of continuing in a
    // forked copy, which matters in a program that also uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* selector;
        std::vector<Value> arguments;
        const char* said;
    };
    const Case cases[] = {
        {"take:", {Value{std::static_pointer_cast<Object>(Target::create())}},
         "take: sent to a Target with argument 1 of the wrong type: Target, where the selector "
         "takes Widget"},
        {"take:", {Value{std::string("widget")}}, "argument 1 of the wrong type: a string"},
        {"mix:count:ratio:", {Value{}, Value{std::string("2")}},
         "argument 2 of the wrong type: a string, where the selector takes a number"},
        {"setMode:", {Value{std::static_pointer_cast<Object>(Widget::create())}},
         "argument 1 of the wrong type: Widget, where the selector takes a number"},
    };
    for (const auto& c : cases) {
        // The call runs in a child process, so the test itself goes on. The text is a pattern
        // looked for anywhere in the child's error output, which is why most cases give only part
        // of the message.
        EXPECT_DEATH(Target::create()->performSelector(c.selector, c.arguments), c.said)
            << c.selector;
    }
    // Nil, missing and extra arguments, and numbers of another kind, are fine.
    auto t = Target::create();
    // Nil goes to the object, true becomes a count of 1, 1.5 is the ratio, and the fourth argument
    // has no parameter and is ignored.
    const Value loose[] = {Value{}, Value{true}, Value{1.5}, Value{std::string("extra")}};
    EXPECT_TRUE(t->performSelector("mix:count:ratio:", loose));
    EXPECT_EQ(t->mixedCount, 1u);
    EXPECT_EQ(t->mixedRatio, 1.5f);
}
#endif

TEST(Object, EnumerationsArriveAsTheirIntegerValue) {
    auto t = Target::create();
    t->performSelector("setMode:", Value{2LL});
    EXPECT_EQ(t->mode, Target::Mode::Fast);
}

TEST(Object, OutletsCheckTheirType) {
    auto t = Target::create();
    auto w = Widget::create();
    EXPECT_TRUE(t->setOutlet("widget", w));
    EXPECT_EQ(t->widget, w);
    // Unlike a selector's argument, an outlet of the wrong type is refused with false and the
    // program continues.
    EXPECT_FALSE(t->setOutlet("widget", Target::create()));
    EXPECT_FALSE(t->setOutlet("nothing", w));
    // This outlet asks only for an Object, so a Widget fits.
    EXPECT_TRUE(t->setOutlet("delegate", w));
    EXPECT_EQ(t->delegate.lock(), w);
}

TEST(Object, ClassRegistryCreatesByName) {
    // Lookup by name finds only classes that were added; Gadget below never was, and gives null.
    ClassRegistry::add(Widget::classInfo());
    const ClassInfo* info = ClassRegistry::find("Widget");
    ASSERT_NE(info, nullptr);
    Id made = info->factory()();
    EXPECT_TRUE(made->isKindOfClass(Widget::classInfo()));
    EXPECT_TRUE(made->isKindOfClass(Object::classInfo()));
    EXPECT_EQ(made->className(), "Widget");
    EXPECT_EQ(ClassRegistry::find("Gadget"), nullptr);
}

// Starts each test on an empty loop with a new manual clock, so the delays below can be read as
// absolute times.
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        clock = std::make_shared<ManualClock>();
        RunLoop::main().setClock(clock);
    }
    void TearDown() override { RunLoop::main().reset(); }
    std::shared_ptr<ManualClock> clock;
};

TEST_F(RunLoopTest, DelayedPerformsRunNoEarlierThanTheirDelayInDueOrder) {
    std::vector<int> order;
    auto& loop = RunLoop::main();
    loop.schedule(0.4, [&] { order.push_back(2); });
    loop.schedule(0.2, [&] { order.push_back(1); });
    // Due at the same moment as the first entry but scheduled later, so it must run after it:
    // equal times keep their order.
    loop.schedule(0.4, [&] { order.push_back(3); });
    loop.runUntil(0.19);
    EXPECT_TRUE(order.empty());
    loop.runUntil(0.39);
    EXPECT_EQ(order, (std::vector<int>{1}));
    // The end time is included: work due at exactly 0.4 runs.
    loop.runUntil(0.4);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, CallbacksSeeTheMomentTheyWereDue) {
    double seen = -1;
    RunLoop::main().schedule(0.25, [&] { seen = RunLoop::main().now(); });
    // One call goes all the way to 1.0, yet the callback sees 0.25: the loop's time stops at each
    // due moment on the way.
    RunLoop::main().runUntil(1.0);
    EXPECT_DOUBLE_EQ(seen, 0.25);
    EXPECT_DOUBLE_EQ(RunLoop::main().now(), 1.0);
}

TEST_F(RunLoopTest, CancelRemovesOnlyThatSelectorOnThatTarget) {
    auto a = Target::create();
    auto b = Target::create();
    a->performSelectorAfterDelay("fire", {}, 0.4);
    a->performSelectorAfterDelay("fire", {}, 0.5);
    a->performSelectorAfterDelay("take:", {}, 0.4);
    b->performSelectorAfterDelay("fire", {}, 0.4);
    // Both of a's "fire" requests go, whatever their delay, while b's request for the same
    // selector at the same time stays.
    Object::cancelPreviousPerformRequests(a.get(), "fire");
    RunLoop::main().runUntil(1.0);
    EXPECT_EQ(a->fired, 0);
    EXPECT_EQ(b->fired, 1);
}

TEST_F(RunLoopTest, PendingPerformKeepsItsTargetAlive) {
    auto t = Target::create();
    std::weak_ptr<Target> weak = t;
    t->performSelectorAfterDelay("fire", {}, 0.4);
    // Drops the test's own reference, leaving the pending request as the only owner; once it has
    // run, the target is released.
    t.reset();
    EXPECT_FALSE(weak.expired());
    RunLoop::main().runUntil(0.4);
    EXPECT_TRUE(weak.expired());
}

// Open from the start until the report has run on the loop, or until the token goes
// unreported; never two ends for one start.
TEST_F(RunLoopTest, BackgroundWorkIsOpenUntilItsReportHasRun) {
    auto& loop = RunLoop::main();
    ASSERT_EQ(loop.backgroundWorkCount(), 0u);
    auto work = loop.startBackgroundWork();
    // A copy stands for the same piece of work, so the count stays at 1.
    auto copy = work;
    EXPECT_EQ(loop.backgroundWorkCount(), 1u);
    int ran = 0;
    // Still open while the report runs (the second piece below is open too).
    work.report([&] {
        ++ran;
        EXPECT_EQ(RunLoop::main().backgroundWorkCount(), 2u);
    });
    // Letting go of the old copy must not end the work whose report is still waiting. It stays
    // open beside the new piece, which makes 2.
    copy = loop.startBackgroundWork();  // the first copy lets go of the reported work
    EXPECT_EQ(loop.backgroundWorkCount(), 2u);
    loop.runDue();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loop.backgroundWorkCount(), 1u);
    { auto dropped = std::move(copy); }
    // The token was moved into the block and destroyed there without a report, which also ends its
    // work.
    EXPECT_EQ(loop.backgroundWorkCount(), 0u);
}

TEST_F(RunLoopTest, PostedWorkFromAnotherThreadRunsOnTheLoop) {
    auto& loop = RunLoop::main();
    int ran = 0;
    // The token is made here, before the thread starts. If the worker made it, the drain below
    // could find no open work and return before anything was posted.
    std::thread worker([&, work = loop.startBackgroundWork()]() mutable {
        work.report([&] { ++ran; });
    });
    loop.drainBackgroundWork();
    // Joined before the result is read, and because destroying a thread that is still joinable
    // ends the program.
    worker.join();
    EXPECT_EQ(ran, 1);
}

}  // namespace

TEST_F(RunLoopTest, TurnObserversSeeAWholeTurnOnceAndStopWithTheirHandle) {
    auto& loop = RunLoop::main();
    std::vector<std::string> order;
    loop.schedule(0, [&] {
        order.push_back("timer");
        loop.post([&] { order.push_back("posted by the timer"); });
    });
    // Observing lasts as long as this handle; the optional lets the test destroy it at a chosen
    // point.
    std::optional<RunLoop::TurnObserver> observer =
        loop.observeTurns([&] { order.push_back("observer"); });
    loop.runDue();
    // Work posted by a timer still belongs to the same turn, so the observer is called once, after
    // both.
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "posted by the timer", "observer"}));
    // Moved, it still observes; dropped, it stops.
    RunLoop::TurnObserver moved = std::move(*observer);
    // Destroys the handle that was moved from, which must not stop the observer now held by the
    // other one.
    observer.reset();
    loop.runDue();
    // Three entries from the first turn and one more from the observer; the timer was due only
    // once.
    EXPECT_EQ(order.size(), 4u);
    { RunLoop::TurnObserver gone = std::move(moved); }
    loop.runDue();
    EXPECT_EQ(order.size(), 4u);
}
