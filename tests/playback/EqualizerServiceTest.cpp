/*
 * Checks how the service passes its settings on in two directions: at once to the equalizer node,
 * and about a second later to stored defaults. Each test builds a service over settings kept in a
 * temporary directory, changes it through its setters, reads the node directly, and advances a
 * fake clock before looking at what was saved. Stored values have to be written before the service
 * is made, since it loads them on construction.
 */
#include "playback/EqualizerService.h"

#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/EqualizerNode.h"
#include "support/FakeClock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

// Member order matters. The defaults need the directory's path and the settings point at the
// defaults, so they are built in that order and destroyed in reverse. The clock comes first and
// outlives the rest.
class EqualizerServiceTest : public ::testing::Test {
protected:
    EqualizerServiceTest() : defaults(dir.path() + QStringLiteral("/settings.conf")), settings(&defaults) {}

    // Left to each test rather than done in the constructor, so that a test can fill the defaults
    // beforehand or make several services over the same settings.
    std::unique_ptr<EqualizerService> make() { return std::make_unique<EqualizerService>(&settings); }
    static QList<double> flat() { return QList<double>(10, 0.0); }
    static QList<double> rock() {
        const auto& g = bandGains(EQPreset::rock);
        return QList<double>(g.begin(), g.end());
    }
    // Reads the gain that arrived at the node, which can differ from the one the service
    // publishes.
    float nodeBand(const EqualizerService& eq, int i) const { return eq.eqNode()->parameters().bands[size_t(i)].gain; }

    FakeClock clock;
    QTemporaryDir dir;
    UserDefaults defaults;
    SettingsManager settings;
};

TEST_F(EqualizerServiceTest, AFreshInstallLoadsDisabledAndSavesFlatASecondLater) {
    auto eq = make();
    EXPECT_FALSE(eq->isEnabled());
    EXPECT_TRUE(eq->eqNode()->parameters().bypass);
    EXPECT_EQ(eq->currentPreset(), EQPreset::flat);
    const auto p = eq->eqNode()->parameters();
    // Asserted rather than expected, because the loop below indexes ten entries.
    ASSERT_EQ(p.bands.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(p.bands[i].frequency, EqualizerService::frequencies()[i]);
        EXPECT_EQ(p.bands[i].bandwidth, 1.0f);
        EXPECT_FALSE(p.bands[i].bypass);
    }
    EXPECT_TRUE(eq->isAutoSavePending()) << "the stored flag differs from the initial one";
    // Loading alone writes nothing. The key appears once the clock reaches the delayed save.
    EXPECT_FALSE(defaults.contains(QStringLiteral("EqualizerPreset")));
    clock.advance(1.0);
    EXPECT_FALSE(eq->isAutoSavePending());
    EXPECT_EQ(defaults.stringValue(QStringLiteral("EqualizerPreset")), QStringLiteral("Flat"));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("EqualizerEnabled")), false);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("EqualizerBand9")), 0.0);
}

TEST_F(EqualizerServiceTest, WritingTheCurrentValueTouchesNothing) {
    auto eq = make();
    // Lets the save caused by loading finish, so that a pending save seen later can come only from
    // the setters below.
    clock.advance(1.0);
    int nodeChanges = 0;
    QObject::connect(eq->eqNode().get(), &EqualizerNode::parametersChanged, [&nodeChanges] { ++nodeChanges; });
    eq->setIsEnabled(false);
    eq->setPreamp(0.0);
    eq->setBands(flat());
    EXPECT_EQ(nodeChanges, 0);
    EXPECT_FALSE(eq->isAutoSavePending());
    // The gains differ from the current ones, so it is the length of three that stops this write,
    // not the check for equal values.
    eq->setBands(QList<double>(3, 1.0));
    EXPECT_EQ(eq->bands(), flat()) << "a list that is not ten gains long is refused";
    EXPECT_FALSE(eq->isAutoSavePending());
}

TEST_F(EqualizerServiceTest, GainsReachTheNodeLimitedButArePublishedAsWritten) {
    auto eq = make();
    eq->setPreamp(15.0);
    EXPECT_EQ(eq->preamp(), 15.0);
    // The node gets at most 12 dB either way: 15 becomes 12 here, and the band at -20 becomes -12
    // below, while the getters still return 15 and -20.
    EXPECT_EQ(eq->eqNode()->parameters().globalGain, 12.0f);
    auto bands = flat();
    bands[2] = -20.0;
    eq->setBands(bands);
    EXPECT_EQ(eq->bands()[2], -20.0);
    EXPECT_EQ(nodeBand(*eq, 2), -12.0f);
    eq->setIsEnabled(true);
    EXPECT_FALSE(eq->eqNode()->parameters().bypass);
    // The limits at the node and in storage are separate: after the save the preamp is still 15,
    // but the band reads -12.
    clock.advance(1.0);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("EqualizerPreamp")), 15.0) << "the preamp is stored as written";
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("EqualizerBand2")), -12.0) << "the setting limits bands";
    EXPECT_EQ(defaults.boolValue(QStringLiteral("EqualizerEnabled")), true);
}

TEST_F(EqualizerServiceTest, TheSavedPresetFollowsTheGainsWithinATenthOfADecibel) {
    auto eq = make();
    struct Row {
        double moveBand3;
        QString stored;
    };
    for (const Row& r : {Row{0.05, "Rock"}, Row{0.1, "Rock"}, Row{-0.1, "Rock"}, Row{0.2, "custom"}}) {
        // Applying the preset again gives each row clean gains, so the moves do not add up from
        // one row to the next.
        eq->applyPreset(EQPreset::rock);
        EXPECT_EQ(eq->currentPreset(), EQPreset::rock);
        EXPECT_EQ(eq->preamp(), -2.0);
        auto bands = rock();
        bands[3] += r.moveBand3;
        eq->setBands(bands);
        // The name is decided by the save, so the clock has to pass a second before it can be
        // read. A move of 0.1 dB either way still counts as Rock, and 0.2 does not.
        clock.advance(1.0);
        EXPECT_EQ(defaults.stringValue(QStringLiteral("EqualizerPreset")), r.stored) << r.moveBand3;
    }
    // A direct write of the preset changes no gain, but the next save compares against it.
    eq->setCurrentPreset(EQPreset::flat);
    // The gains are still those of the last row, although the preset now says flat.
    EXPECT_EQ(eq->bands()[0], 5.0);
    // Gives the service a change to save. Band 0 at 5 dB is far more than a tenth from flat, so
    // the stored name becomes custom.
    eq->setPreamp(-1.0);
    clock.advance(1.0);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("EqualizerPreset")), QStringLiteral("custom"));
}

TEST_F(EqualizerServiceTest, ABurstOfChangesEndsInOneSaveASecondAfterTheLast) {
    auto eq = make();
    // Clears the save left over from loading, which would otherwise mix with the burst.
    clock.advance(1.0);
    eq->setPreamp(1.0);
    clock.advance(0.2);
    eq->setPreamp(2.0);
    clock.advance(0.2);
    eq->setPreamp(3.0);
    // The clock is now 1.3 seconds past the first change and 1.1 past the second, so a timer that
    // was not restarted would already have saved. The last change is only 0.9 seconds old.
    clock.advance(0.9);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("EqualizerPreamp")), 0.0);
    clock.advance(0.1);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("EqualizerPreamp")), 3.0);
}

TEST_F(EqualizerServiceTest, StoredValuesLoadIntoTheNode) {
    defaults.setValue(QStringLiteral("EqualizerEnabled"), true);
    defaults.setValue(QStringLiteral("EqualizerPreamp"), -4.0);
    defaults.setValue(QStringLiteral("EqualizerBand0"), 8.0);
    defaults.setValue(QStringLiteral("EqualizerPreset"), QStringLiteral("Bass Boost"));
    // Construction does the loading: the node holds the stored gains with no setter called.
    auto eq = make();
    EXPECT_TRUE(eq->isEnabled());
    EXPECT_EQ(eq->currentPreset(), EQPreset::bassBoost);
    EXPECT_EQ(nodeBand(*eq, 0), 8.0f);
    EXPECT_EQ(eq->eqNode()->parameters().globalGain, -4.0f);

    // Names that match no preset fall back to flat instead of failing. Each pass makes a new
    // service, because the name is read at loading.
    for (const char* text : {"custom", "Nonsense", ""}) {
        defaults.setValue(QStringLiteral("EqualizerPreset"), QString::fromLatin1(text));
        EXPECT_EQ(make()->currentPreset(), EQPreset::flat) << text;
    }
}
