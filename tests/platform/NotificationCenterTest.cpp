/*
 * Checks who receives a posted notification, in which order, and what happens when observers,
 * contexts or senders go away, even in the middle of a delivery. Handlers write to local logs and
 * counters, which are compared right after post() returns: delivery is synchronous, so no event
 * loop is run. An observer is picked by name and, if one was given, by sender. It lives until it
 * is removed by its token or with its context; one without a context has only the token.
 */
#include "platform/notify/NotificationCenter.h"

#include <gtest/gtest.h>
#include <memory>

namespace corvanel {
namespace {

using Log = std::vector<QString>;

struct NameCase {
    const char* observed;  // "" observes every name
    const char* posted;
    bool delivered;
};
// gtest finds this overload by the argument's type and uses it to show the case in messages, where
// it would otherwise dump the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << "observed '" << c.observed << "' posted '" << c.posted << "'";
}

class NotificationNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(NotificationNames, DeliversOnlyMatchingNames) {
    const NameCase c = GetParam();
    NotificationCenter center;
    QObject context;
    int calls = 0;
    center.addObserver(QLatin1String(c.observed), &context, [&](const Notification&) { ++calls; });
    center.post(QLatin1String(c.posted));
    EXPECT_EQ(calls, c.delivered ? 1 : 0);
}

// Names are compared whole and with case: neither a longer name that starts the same nor the same
// letters in lower case will match.
INSTANTIATE_TEST_SUITE_P(Table, NotificationNames,
                         ::testing::Values(NameCase{"TrackChanged", "TrackChanged", true},
                                           NameCase{"TrackChanged", "TrackChangedLater", false},
                                           NameCase{"TrackChanged", "trackchanged", false},
                                           NameCase{"TrackChanged", "", false},
                                           NameCase{"", "TrackChanged", true},
                                           NameCase{"", "", true}));

TEST(NotificationCenter, DeliversNameSenderAndUserInfoInRegistrationOrder) {
    NotificationCenter center;
    QObject context;
    QObject sender;
    Log log;
    Notification received;
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification& n) {
        log.push_back(QStringLiteral("first"));
        // Copied, because the checks below run after post() has returned and the handler's
        // reference need not be valid by then.
        received = n;
    });
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) { log.push_back(QStringLiteral("second")); });
    // Registered last and so called last. An observer of every name keeps its place in the one
    // common order.
    center.addObserver(QString(), &context, [&](const Notification&) { log.push_back(QStringLiteral("any")); });
    int posted = 0;
    // The signal comes once for each post, not once for each observer: three handlers run here,
    // but posted ends at 1.
    QObject::connect(&center, &NotificationCenter::posted, &context, [&](const Notification& n) {
        EXPECT_EQ(n.name, QStringLiteral("N"));
        ++posted;
    });

    center.post(QStringLiteral("N"), &sender, {{QStringLiteral("key"), 7}});

    EXPECT_EQ(log, (Log{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("any")}));
    EXPECT_EQ(received.name, QStringLiteral("N"));
    EXPECT_EQ(received.sender, &sender);
    EXPECT_EQ(received.userInfo.value(QStringLiteral("key")).toInt(), 7);
    EXPECT_EQ(posted, 1);
}

TEST(NotificationCenter, SenderFilterDeliversOnlyThatSendersPosts) {
    NotificationCenter center;
    QObject context;
    QObject a;
    QObject b;
    Log log;
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) { log.push_back(QStringLiteral("fromA")); }, &a);
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) { log.push_back(QStringLiteral("anyone")); });

    // A post without a sender counts as coming from nobody, so only the unfiltered observer gets
    // it.
    const std::pair<QObject*, Log> cases[] = {
        {&a, {QStringLiteral("fromA"), QStringLiteral("anyone")}},
        {&b, {QStringLiteral("anyone")}},
        {nullptr, {QStringLiteral("anyone")}},
    };
    for (const auto& [sender, expected] : cases) {
        log.clear();
        center.post(QStringLiteral("N"), sender);
        EXPECT_EQ(log, expected) << (sender == &a ? "a" : sender == &b ? "b" : "null");
    }
}

TEST(NotificationCenter, ObserverOfADestroyedSenderNoLongerFires) {
    NotificationCenter center;
    QObject context;
    int calls = 0;
    auto sender = std::make_unique<QObject>();
    // The filter must not lapse when its sender dies. If the pointer were merely cleared, it would
    // equal the null sender of the first post, or look like no filter at all and let the second
    // one through.
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) { ++calls; }, sender.get());
    sender.reset();
    center.post(QStringLiteral("N"), nullptr);
    QObject other;
    center.post(QStringLiteral("N"), &other);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, DestroyingTheContextRemovesItsObserversAndReleasesTheHandler) {
    NotificationCenter center;
    auto context = std::make_unique<QObject>();
    QObject survivor;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    int calls = 0;
    int survivorCalls = 0;
    // held is captured by value, so the handler owns a share of the int. After the reset below it
    // is the only owner, and watch expires exactly when the handler is destroyed.
    center.addObserver(QStringLiteral("N"), context.get(), [&calls, held](const Notification&) { ++calls; });
    center.addObserver(QStringLiteral("N"), &survivor, [&](const Notification&) { ++survivorCalls; });
    held.reset();

    center.post(QStringLiteral("N"));
    context.reset();
    EXPECT_TRUE(watch.expired());  // released with the context, not at the next post
    center.post(QStringLiteral("N"));

    // Only the post before the context's end reached this handler; the survivor saw both.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(survivorCalls, 2);
}

TEST(NotificationCenter, RemoveByTokenAndByContext) {
    NotificationCenter center;
    QObject one;
    QObject two;
    Log log;
    const int tokenA = center.addObserver(QStringLiteral("N"), &one, [&](const Notification&) { log.push_back(QStringLiteral("a")); });
    center.addObserver(QStringLiteral("N"), &one, [&](const Notification&) { log.push_back(QStringLiteral("b")); });
    center.addObserver(QStringLiteral("N"), &two, [&](const Notification&) { log.push_back(QStringLiteral("c")); });
    // Without a context this observer belongs to nobody. removeObservers(nullptr) below must not
    // take it for a match, so "d" is still logged at the end.
    center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification&) { log.push_back(QStringLiteral("d")); });

    center.removeObserver(tokenA);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(log, (Log{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

    log.clear();
    center.removeObservers(&one);
    center.removeObservers(nullptr);  // removes nothing
    // Tokens that are used up or were never given out are ignored, so callers need not keep track
    // of whether they have removed one already.
    center.removeObserver(tokenA);    // twice is harmless
    center.removeObserver(-5);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(log, (Log{QStringLiteral("c"), QStringLiteral("d")}));
}

// What handlers do to the list while a post is being delivered.
TEST(NotificationCenter, HandlerRemovingItselfRunsOnceAndOthersStillRun) {
    NotificationCenter center;
    QObject context;
    Log log;
    // Declared ahead of the call, so that the lambda can capture it by reference and read the
    // token that is assigned once addObserver() returns.
    int self = 0;
    self = center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) {
        log.push_back(QStringLiteral("self"));
        center.removeObserver(self);
    });
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) { log.push_back(QStringLiteral("after")); });

    center.post(QStringLiteral("N"));
    center.post(QStringLiteral("N"));
    // The removal during the first post must not make the delivery skip the next observer: "after"
    // appears for both posts, "self" for one.
    EXPECT_EQ(log, (Log{QStringLiteral("self"), QStringLiteral("after"), QStringLiteral("after")}));
}

TEST(NotificationCenter, HandlerRemovingALaterObserverStopsItsDeliveryAtOnce) {
    NotificationCenter center;
    QObject context;
    auto laterContext = std::make_unique<QObject>();
    Log log;
    int later = 0;
    // Removes the two later observers in different ways, one by its token and one by destroying
    // its context. Both matched the post when it began, yet neither may run any more.
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) {
        log.push_back(QStringLiteral("remover"));
        center.removeObserver(later);
        laterContext.reset();
    });
    later = center.addObserver(QStringLiteral("N"), &context, [&](const Notification&) { log.push_back(QStringLiteral("removed")); });
    center.addObserver(QStringLiteral("N"), laterContext.get(), [&](const Notification&) { log.push_back(QStringLiteral("destroyed")); });

    center.post(QStringLiteral("N"));
    EXPECT_EQ(log, (Log{QStringLiteral("remover")}));
}

TEST(NotificationCenter, ObserverAddedDuringDeliveryGetsTheNextPost) {
    NotificationCenter center;
    QObject context;
    Log log;
    bool added = false;
    center.addObserver(QStringLiteral("N"), &context, [&](const Notification& n) {
        log.push_back(QStringLiteral("adder:") + n.userInfo.value(QStringLiteral("i")).toString());
        // Without the flag the second post would register yet another observer.
        if (!added) {
            added = true;
            center.addObserver(QStringLiteral("N"), &context, [&](const Notification& m) {
                log.push_back(QStringLiteral("added:") + m.userInfo.value(QStringLiteral("i")).toString());
            });
        }
    });

    center.post(QStringLiteral("N"), nullptr, {{QStringLiteral("i"), 1}});
    center.post(QStringLiteral("N"), nullptr, {{QStringLiteral("i"), 2}});
    // "added:1" is missing: the new observer matches the name but was not there when the first
    // post began.
    EXPECT_EQ(log, (Log{QStringLiteral("adder:1"), QStringLiteral("adder:2"), QStringLiteral("added:2")}));
}

TEST(NotificationCenter, HandlerMayPostAgain) {
    NotificationCenter center;
    QObject context;
    Log log;
    center.addObserver(QStringLiteral("Outer"), &context, [&](const Notification&) {
        log.push_back(QStringLiteral("outer"));
        // The inner post is delivered in full before this call returns, so "inner" lands between
        // the two outer entries and is not queued behind them.
        center.post(QStringLiteral("Inner"));
        log.push_back(QStringLiteral("outer done"));
    });
    center.addObserver(QStringLiteral("Inner"), &context, [&](const Notification&) { log.push_back(QStringLiteral("inner")); });
    center.post(QStringLiteral("Outer"));
    EXPECT_EQ(log, (Log{QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("outer done")}));
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) {
    // Compares addresses, so two centers with equal contents would not pass.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace corvanel
