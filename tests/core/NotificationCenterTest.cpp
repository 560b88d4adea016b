/*
 * Checks which observers a notification center calls, and in what order, when posts are filtered
 * by name and sender, when the list changes during a post, and when an observer or sender has been
 * destroyed. Listeners append "tag:name" to a log owned by the test, so one comparison covers both
 * who was called and when. They hold the log by raw pointer, so it has to outlive every post. Each
 * test makes its own center and shares nothing with the others.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/NSNotificationCenter.h"

namespace {

using Log = std::vector<std::string>;

// Publishes heard: in its class table, which is how the center reaches it from the selector's name
// alone.
class Listener : public Object {
public:
    static std::shared_ptr<Listener> create(std::string tag, Log* log) {
        // The constructor is private, so make_shared could not call it; new inside a member can.
        return std::shared_ptr<Listener>(new Listener(std::move(tag), log));
    }
    static const ClassInfo& classInfo() {
        static const ClassInfo info =
            ClassBuilder<Listener, Object>("Listener").selector("heard:", &Listener::heard).build();
        return info;
    }
    const ClassInfo& objectClass() const override { return classInfo(); }

    // The log entry is made before the hook runs, so when the hook posts again the outer entry
    // comes first.
    void heard(std::shared_ptr<NSNotification> n) {
        log->push_back(tag + ":" + (n ? n->name() : std::string("nil")));
        lastObject = n ? n->object() : nullptr;
        if (onHeard) onHeard();
    }

    std::string tag;
    Log* log;
    Id lastObject;
    // Lets a test remove or add observers, or post again, from inside a delivery.
    std::function<void()> onHeard;

private:
    Listener(std::string t, Log* l) : tag(std::move(t)), log(l) {}
};

// Has no behaviour, because the center needs only its identity to match a sender.
class Sender : public Object {
public:
    static std::shared_ptr<Sender> create() { return std::shared_ptr<Sender>(new Sender); }
};

TEST(NotificationCenter, DeliversInRegistrationOrderFilteredByNameAndSender) {
    auto center = NSNotificationCenter::create();
    Log log;
    auto senderA = Sender::create();
    auto senderB = Sender::create();
    auto first = Listener::create("first", &log);
    auto second = Listener::create("second", &log);
    auto onlyB = Listener::create("onlyB", &log);
    auto every = Listener::create("every", &log);
    // "second" is registered before "first" on purpose, so that an order taken from creation or
    // from the tags would fail.
    center->addObserver(second, "heard:", "turn", nullptr);
    center->addObserver(first, "heard:", "turn", senderA);
    center->addObserver(onlyB, "heard:", "turn", senderB);
    center->addObserver(every, "heard:", "", nullptr);

    struct Case {
        std::string name;
        Id sender;
        Log expected;
    };
    // A post without a sender reaches only those who asked for no particular one, so the third row
    // leaves out both "first" and "onlyB".
    const std::vector<Case> cases = {
        {"turn", senderA, {"second:turn", "first:turn", "every:turn"}},
        {"turn", senderB, {"second:turn", "onlyB:turn", "every:turn"}},
        {"turn", nullptr, {"second:turn", "every:turn"}},
        {"other", senderA, {"every:other"}},
    };
    for (const auto& c : cases) {
        log.clear();
        center->postNotificationName(c.name, c.sender);
        EXPECT_EQ(log, c.expected) << c.name;
    }
    center->postNotificationName("turn", senderA);
    EXPECT_EQ(every->lastObject, senderA);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledAfterwards) {
    auto center = NSNotificationCenter::create();
    Log log;
    auto remover = Listener::create("remover", &log);
    auto victim = Listener::create("victim", &log);
    auto late = Listener::create("late", &log);
    center->addObserver(remover, "heard:", "n", nullptr);
    center->addObserver(victim, "heard:", "n", nullptr);
    // The victim was registered after the remover, so its turn has not come when the hook takes it
    // out. A post that worked from an unchecked copy of the list would still call it.
    remover->onHeard = [&] {
        center->removeObserver(victim.get());
        // Added during the post: waits for the next one.
        center->addObserver(late, "heard:", "n", nullptr);
    };
    center->postNotificationName("n", nullptr);
    EXPECT_EQ(log, (Log{"remover:n"}));

    // Without this the second post would remove the victim again and register "late" a second
    // time.
    remover->onHeard = nullptr;
    log.clear();
    center->postNotificationName("n", nullptr);
    EXPECT_EQ(log, (Log{"remover:n", "late:n"}));
}

TEST(NotificationCenter, ObserverThatRemovesItselfAndReentrantPostsAreSafe) {
    auto center = NSNotificationCenter::create();
    Log log;
    auto self = Listener::create("self", &log);
    auto other = Listener::create("other", &log);
    center->addObserver(self, "heard:", "a", nullptr);
    center->addObserver(other, "heard:", "a", nullptr);
    center->addObserver(other, "heard:", "b", nullptr);
    // The inner post runs to its end before this hook returns, which puts other:b ahead of
    // other:a. The outer post must then still reach "other", although the entry it was just
    // delivering to has left the list.
    self->onHeard = [&] {
        center->removeObserver(self.get());
        center->postNotificationName("b", nullptr);
    };
    center->postNotificationName("a", nullptr);
    EXPECT_EQ(log, (Log{"self:a", "other:b", "other:a"}));
}

TEST(NotificationCenter, ObserverThatIsGoneIsNotReachedAndHeldOnlyWeakly) {
    auto center = NSNotificationCenter::create();
    Log log;
    auto keeper = Listener::create("keeper", &log);
    std::weak_ptr<Listener> weak;
    {
        auto temporary = Listener::create("temporary", &log);
        weak = temporary;
        center->addObserver(temporary, "heard:", "n", nullptr);
    }
    // Nothing but the center could still hold the listener after the block, so an expired pointer
    // proves that registering does not keep an observer alive.
    EXPECT_TRUE(weak.expired());
    center->addObserver(keeper, "heard:", "n", nullptr);
    center->postNotificationName("n", nullptr);
    EXPECT_EQ(log, (Log{"keeper:n"}));
    // The dead registration is no longer counted once the post is over.
    EXPECT_EQ(center->observerCount(), 1u);
}

TEST(NotificationCenter, ObserverForASenderThatIsGoneHearsNothing) {
    auto center = NSNotificationCenter::create();
    Log log;
    auto listener = Listener::create("l", &log);
    {
        auto sender = Sender::create();
        center->addObserver(listener, "heard:", "n", sender);
    }
    center->postNotificationName("n", nullptr);
    // A new sender may be given the memory address of the destroyed one, so comparing bare
    // addresses could match it by mistake. Nor may the registration turn into one for any sender,
    // which the post before this checks.
    center->postNotificationName("n", Sender::create());
    EXPECT_TRUE(log.empty());
}

TEST(NotificationCenter, RemoveObserverByNameAndSender) {
    auto center = NSNotificationCenter::create();
    Log log;
    auto sender = Sender::create();
    auto listener = Listener::create("l", &log);
    auto bystander = Listener::create("b", &log);
    center->addObserver(listener, "heard:", "x", nullptr);
    center->addObserver(listener, "heard:", "y", sender);
    center->addObserver(listener, "heard:", "y", nullptr);
    center->addObserver(bystander, "heard:", "x", nullptr);

    // With both name and sender given, only the registration made with that sender goes. The one
    // for "y" from any sender stays, so the post logs l:y once, not twice.
    center->removeObserver(listener.get(), "y", sender.get());
    center->postNotificationName("y", sender);
    EXPECT_EQ(log, (Log{"l:y"}));

    log.clear();
    center->removeObserver(listener.get(), "x");
    center->postNotificationName("x", nullptr);
    EXPECT_EQ(log, (Log{"b:x"}));

    log.clear();
    // With the observer alone, all it still has is removed, including the remaining "y", so only
    // the bystander is heard.
    center->removeObserver(listener.get());
    center->postNotificationName("y", sender);
    center->postNotificationName("x", nullptr);
    EXPECT_EQ(log, (Log{"b:x"}));

    // Nonsense arguments change nothing.
    center->removeObserver(nullptr);
    center->addObserver(nullptr, "heard:", "x", nullptr);
    center->addObserver(listener, "", "x", nullptr);
    log.clear();
    center->postNotificationName("x", nullptr);
    // The bystander still answers, so removing a null observer did not clear the list.
    EXPECT_EQ(log, (Log{"b:x"}));
}

TEST(NotificationCenter, UnknownSelectorDoesNothing) {
    auto center = NSNotificationCenter::create();
    Log log;
    auto listener = Listener::create("l", &log);
    // Registering a selector the listener lacks raises no error, and at the post it must not keep
    // the next registration from being called.
    center->addObserver(listener, "noSuchHandler:", "n", nullptr);
    center->addObserver(listener, "heard:", "n", nullptr);
    center->postNotificationName("n", nullptr);
    EXPECT_EQ(log, (Log{"l:n"}));
}

}  // namespace
