/*
 * Follows toasts from show() to removal. A shown toast joins the list on the next turn of the
 * event loop and leaves 0.3 s after its duration, or sooner through dismiss(). Time moves only
 * when a test advances the fake clock, and the tests run a turn before they read a changed list.
 */
#include "model/ToastManager.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

namespace corvanel {
namespace {

using test::FakeClock;

class ToastManagerTest : public ::testing::Test {
protected:
    void turn() { QCoreApplication::processEvents(); }
    // The turn comes last so that work queued by a timer that fires is done on return.
    void advance(double seconds) {
        clock.advance(seconds);
        turn();
    }
    QStringList messages() const {
        QStringList out;
        for (const ToastItem& t : toasts.toasts())
            out << t.message;
        return out;
    }
    // Declared before the manager, so it is built first and destroyed last.
    FakeClock clock;
    ToastManager toasts;
};

TEST_F(ToastManagerTest, AppearsOnTheNextTurnAndLeavesAfterItsDurationPlusGrace) {
    toasts.show(ToastType::success, QStringLiteral("Added to Play Next"));
    EXPECT_TRUE(toasts.toasts().isEmpty());
    turn();
    ASSERT_EQ(toasts.toasts().size(), 1);
    EXPECT_EQ(toasts.toasts()[0].type, ToastType::success);
    EXPECT_EQ(toasts.toasts()[0].duration, 3.0);
    // 3.29 s and then 3.31 s in total, on either side of 3.3 s.
    advance(3.29);
    EXPECT_EQ(toasts.toasts().size(), 1);
    advance(0.02);
    EXPECT_TRUE(toasts.toasts().isEmpty());
}

TEST_F(ToastManagerTest, EachToastHasItsOwnIDAndTimer) {
    toasts.show(ToastType::info, QStringLiteral("same"), 1.0);
    turn();
    advance(0.5);
    toasts.show(ToastType::info, QStringLiteral("same"), 1.0);
    turn();
    ASSERT_EQ(toasts.toasts().size(), 2);
    EXPECT_NE(toasts.toasts()[0].id, toasts.toasts()[1].id);
    advance(0.81);  // the first is due at 1.3 s
    EXPECT_EQ(toasts.toasts().size(), 1);
    // The second toast came at 0.5 s and is due at 1.8 s; this reaches 1.81 s.
    advance(0.5);
    EXPECT_TRUE(toasts.toasts().isEmpty());
}

TEST_F(ToastManagerTest, DismissEarlyCancelsTheTimer) {
    toasts.show(ToastType::error, QStringLiteral("Failed to export lyrics"));
    toasts.show(ToastType::warning, QStringLiteral("second"));
    turn();
    const QUuid first = toasts.toasts()[0].id;
    int changes = 0;
    // Connected after both toasts are up, so only the dismissals count.
    QObject::connect(&toasts, &ToastManager::toastsChanged, [&] { ++changes; });
    toasts.dismiss(first);
    turn();
    EXPECT_EQ(messages(), QStringList({"second"}));
    EXPECT_EQ(clock.pendingCount(), 1);   // only the second toast's timer is left
    toasts.dismiss(QUuid::createUuid());  // not shown: nothing removed, still a change notice
    turn();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(messages(), QStringList({"second"}));
}

TEST_F(ToastManagerTest, ZeroAndNonFiniteDurations) {
    toasts.show(ToastType::info, QStringLiteral("zero"), 0);
    toasts.show(ToastType::info, QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN());
    turn();
    // Zero still gets the 0.3 s grace. NaN outlives this step and is gone by 3.31 s, as a default
    // 3 s toast would be.
    advance(0.31);
    EXPECT_EQ(messages(), QStringList({"nan"}));
    advance(3.0);
    EXPECT_TRUE(toasts.toasts().isEmpty());
}

TEST_F(ToastManagerTest, ShowFromAnotherThread) {
    // join() makes sure the call has returned before this thread runs its turn.
    std::thread([this] { toasts.show(ToastType::info, QStringLiteral("from a worker")); }).join();
    turn();
    EXPECT_EQ(messages(), QStringList({"from a worker"}));
}

}  // namespace
}  // namespace corvanel
