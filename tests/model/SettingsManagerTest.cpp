/*
 * Exercises the settings object over a real INI file in a temporary directory, with mocks in place
 * of the player, audio service, loudness scanner and folder monitor. The fixture can start from
 * given file lines or reopen what was written, which separates values in memory from values on
 * disk. One table of the properties drives the checks of defaults, change signals, keys and
 * restarts. Setters and syncToComponents call the installed targets directly, except for the
 * scanner, whose update is queued and arrives only when posted events are run.
 */
#include "model/SettingsManager.h"
#include "model/SettingsTargets.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaProperty>
#include <QSettings>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

using ::testing::DoubleEq;
using ::testing::InSequence;
using ::testing::IsNan;
using ::testing::StrictMock;

class MockPlayer : public PlayerSettingsTarget {
public:
    MOCK_METHOD(void, setFadeDuration, (double), (override));
    MOCK_METHOD(void, setLoudnessNormalizationEnabled, (bool), (override));
    MOCK_METHOD(void, setTargetLoudness, (double), (override));
    MOCK_METHOD(void, setPeakLimiterEnabled, (bool), (override));
    MOCK_METHOD(void, setBaseVolumeBoost, (double), (override));
};

class MockAudioService : public AudioServiceSettingsTarget {
public:
    MOCK_METHOD(void, setLoudnessNormalizationEnabled, (bool), (override));
    MOCK_METHOD(void, setTargetLoudnessLUFS, (double), (override));
    MOCK_METHOD(void, setPeakLimiterEnabled, (bool), (override));
    MOCK_METHOD(void, refreshOutputVolume, (), (override));
};

class MockLoudnessScanner : public LoudnessScannerTarget {
public:
    MOCK_METHOD(void, setTargetLoudness, (double), (override));
};

class MockFolderMonitor : public FolderMonitorTarget {
public:
    MOCK_METHOD(void, setEnabled, (bool), (override));
};

// Counts any signal it is connected to.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    // A slot without parameters can be connected to a signal of any signature, which lets this one
    // class serve every property in the table.
    void hit() { ++count; }
};

// The same UUID in both spellings. Keys and expected texts are built from the upper-case one.
const QUuid kTrack = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
const QString kTrackText = QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// Delivers the events posted so far in this thread. A call that the settings have queued runs
// here, not inside the setter.
void runMainTasks() { QCoreApplication::sendPostedEvents(); }

class SettingsManagerTest : public ::testing::Test {
protected:
    // The name depends on generation_, so the result before and after the counter is raised means
    // two different files.
    QString path() const { return dir_.filePath(QStringLiteral("Corvanel-%1.conf").arg(generation_)); }

    // Starts over from an INI file with exactly these [General] lines. Each
    // load uses a new file: QSettings keeps a per-process cache of a file it
    // has read and may not notice a rewrite of the same size within a second.
    void loadIni(const QByteArray& lines) {
        // The settings were given a plain pointer to defaults, so they have to go first.
        settings.reset();
        defaults.reset();
        ++generation_;
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n" + lines + "\n");
        file.close();
        open();
    }

    // Writes everything out and reads it again from disk, as a new process
    // would (through a copy, so that no in-process cache answers).
    void restart() {
        // The order matters: sync fills the old file before its owner is destroyed, and path() is
        // read before the counter moves, because afterwards it names the destination of the copy.
        defaults->sync();
        settings.reset();
        defaults.reset();
        const QString written = path();
        ++generation_;
        ASSERT_TRUE(QFile::copy(written, path()));
        open();
    }

    QStringList keysOnDisk() const {
        // Pending writes have to reach the file before a second QSettings lists its keys. The list
        // is sorted because one test compares it with a sorted list of its own.
        defaults->sync();
        QStringList keys = QSettings(path(), QSettings::IniFormat).allKeys();
        keys.sort();
        return keys;
    }

    // Builds a fresh pair on the current path, defaults first because the settings take its
    // pointer. Targets installed on the previous settings object are not carried over, so a test
    // that needs them after a reload has to set them again.
    void open() {
        defaults = std::make_unique<UserDefaults>(path());
        settings = std::make_unique<SettingsManager>(defaults.get());
    }

    // Left to the tests that want it: once these strict mocks are installed, a setter that
    // forwards its value fails any test that expects no call. The player is handed over as a
    // function that returns it, the others as pointers.
    void installTargets() {
        settings->setPlayerProvider([this] { return &player; });
        settings->setAudioService(&audio);
        settings->setLoudnessScanner(&scanner);
        settings->setFolderMonitor(&folders);
    }

    // The order of declaration matters. path() needs dir_ and generation_ when defaults is
    // initialised, and settings needs defaults. Destruction runs backwards: the mocks go before
    // the settings, so the destructor of the settings must not touch its targets, and the
    // directory goes last.
    QTemporaryDir dir_;
    int generation_ = 0;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path());
    std::unique_ptr<SettingsManager> settings = std::make_unique<SettingsManager>(defaults.get());
    StrictMock<MockPlayer> player;
    StrictMock<MockAudioService> audio;
    StrictMock<MockLoudnessScanner> scanner;
    StrictMock<MockFolderMonitor> folders;
};

// One setting as the table tests see it. Property and key are kept apart because some differ:
// snappingDistance, for example, is stored as "snapping.distance".
struct SettingRow {
    const char* property;
    QString key;
    QVariant fallback;
    QVariant other;  // a valid value different from the default
};

// A new property needs a row here and a higher number in both count checks below. The band values
// all differ and lie between -12 and 12, so two swapped bands change a result and none of the
// values is limited on write.
const SettingRow kSettings[] = {
    {"radioTVBrowsingNoticeAccepted", "radioTVBrowsingNoticeAccepted", false, true},
    {"windowNowPlayingQueueVisible", "windowNowPlayingQueueVisible", false, true},
    {"windowEqualizerVisible", "windowEqualizerVisible", false, true},
    {"windowPlaylistVisible", "windowPlaylistVisible", false, true},
    {"windowLyricVisible", "windowLyricVisible", false, true},
    {"windowDJAgentVisible", "windowDJAgentVisible", false, true},
    {"lyricWindowTransparent", "lyricWindowTransparent", false, true},
    {"libraryDrawerSection", "libraryDrawerSection", QString(), "queue"},
    {"libraryDrawerHeights", "libraryDrawerHeights", QString(), "queue:240,lyric:180"},
    {"libraryDetachedSections", "libraryDetachedSections", QString(), "lyric"},
    {"libraryPlacementMigrated", "libraryPlacementMigrated", false, true},
    {"mainWindowPinned", "main_window_pinned", false, true},
    {"lyricWindowPinned", "lyric_window_pinned", false, true},
    {"stageWindowPinned", "stage_window_pinned", false, true},
    {"snappingEnabled", "snappingEnabled", true, false},
    {"snappingDistance", "snapping.distance", 40.0, 62.5},
    {"playerVolume", "playerVolume", 0.7, 0.35},
    {"playerPlayMode", "playerPlayMode", "sequential", "shuffle"},
    {"autoPlayOnLaunch", "autoPlayOnLaunch", true, false},
    {"equalizerEnabled", "EqualizerEnabled", false, true},
    {"equalizerPreset", "EqualizerPreset", "Flat", "Rock"},
    {"equalizerPreamp", "EqualizerPreamp", 0.0, -3.5},
    {"equalizerBand0", "EqualizerBand0", 0.0, 1.5},
    {"equalizerBand1", "EqualizerBand1", 0.0, -2.5},
    {"equalizerBand2", "EqualizerBand2", 0.0, 3.25},
    {"equalizerBand3", "EqualizerBand3", 0.0, -4.75},
    {"equalizerBand4", "EqualizerBand4", 0.0, 5.5},
    {"equalizerBand5", "EqualizerBand5", 0.0, -6.5},
    {"equalizerBand6", "EqualizerBand6", 0.0, 7.5},
    {"equalizerBand7", "EqualizerBand7", 0.0, -8.5},
    {"equalizerBand8", "EqualizerBand8", 0.0, 9.5},
    {"equalizerBand9", "EqualizerBand9", 0.0, -10.5},
    {"startupBehavior", "startupBehavior", "restoreLastState", "startFresh"},
    {"autoMonitorFolder", "autoMonitorFolder", true, false},
    {"themeMode", "themeMode", "auto", "dark"},
    {"themeColor", "themeColor", "#6BCB77", "#FF8800"},
    {"storedSelectedAppThemeID", "selectedAppThemeID", QString(), "nightFocus"},
    {"customThemeAccentColor", "customThemeAccentColor", "#6BCB77", "#112233"},
    {"defaultLyricFontSize", "defaultLyricFontSize", 15.0, 18.5},
    {"autoSearchLyrics", "autoSearchLyrics", true, false},
    {"appLanguage", "appLanguage", "auto", "ja"},
    {"companionModeEnabled", "companionModeEnabled", true, false},
    {"aiProvider", "aiProvider", "openai", "local"},
    {"aiProviderMode", "aiProviderMode", "auto", "onDevice"},
    {"aiBaseURL", "aiBaseURL", QString(), "http://127.0.0.1:8080/v1"},
    {"aiModel", "aiModel", QString(), "small-model"},
    {"studyLanguageCode", "studyLanguageCode", "en", "fr"},
    {"playbackRate", "playbackRate", 1.0, 0.75},
    {"playerPageRateLocked", "playerPageRateLocked", false, true},
    {"learningSubtitleDisplayMode", "learningSubtitleDisplayMode",
     QVariant::fromValue(LearningSubtitleDisplayMode::original),
     QVariant::fromValue(LearningSubtitleDisplayMode::bilingual)},
    {"subtitleTrackPreference", "subtitleTrackPreference", "auto", "ja"},
    {"playerStageScenePreference", "playerStageScenePreference",
     QVariant::fromValue(PlayerStageScenePreference::automatic),
     QVariant::fromValue(PlayerStageScenePreference::cassetteLED)},
    {"listeningStatsEnabled", "listeningStatsEnabled", true, false},
    {"crashReportingEnabled", "crashReportingEnabled", true, false},
    {"usageAnalyticsEnabled", "usageAnalyticsEnabled", true, false},
    {"loudnessNormalization", "loudnessNormalization", false, true},
    {"targetLoudness", "targetLoudness", -14.0, -23.0},
    {"peakLimiterEnabled", "peakLimiterEnabled", true, false},
    {"idleTimerControlMode", "idleTimerControlMode", "system", "never"},
    {"autoStopEnabled", "autoStopEnabled", false, true},
    {"autoStopMinutes", "autoStopMinutes", 30.0, 45.5},
    {"volumeControlAdjustsSystemVolume", "volumeControlAdjustsSystemVolume", true, false},
    {"playlistSortByRecentlyUsed", "playlistSortByRecentlyUsed", false, true},
    {"baseVolumeBoost", "baseVolumeBoost", 1.0, 2.5},
    {"fadeDuration", "fadeDuration", 0.0, 1.5},
};

TEST_F(SettingsManagerTest, EverySettingReadsItsDefaultAndKeepsWhatIsWrittenAcrossARestart) {
    const QMetaObject* meta = settings->metaObject();
    // The two counts tie the table to the class. propertyOffset leaves out inherited properties
    // such as objectName, so a property added without a row stops the test here.
    ASSERT_EQ(std::size(kSettings), 65u);
    ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), 65);

    for (const SettingRow& row : kSettings) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(settings->property(row.property), row.fallback);
    }
    EXPECT_TRUE(keysOnDisk().isEmpty()) << "reading must not store anything";

    QStringList expectedKeys;
    for (const SettingRow& row : kSettings) {
        SCOPED_TRACE(row.property);
        const QMetaProperty property = meta->property(meta->indexOfProperty(row.property));
        ASSERT_TRUE(property.hasNotifySignal());
        SignalCounter counter;
        // The signal is known only at run time as a QMetaMethod, so the slot has to be looked up
        // by its signature too. That lookup is why SignalCounter needs Q_OBJECT.
        QObject::connect(settings.get(), property.notifySignal(), &counter,
                         counter.metaObject()->method(counter.metaObject()->indexOfSlot("hit()")));
        ASSERT_TRUE(settings->setProperty(row.property, row.other));
        EXPECT_EQ(settings->property(row.property), row.other);
        ASSERT_TRUE(settings->setProperty(row.property, row.other));
        EXPECT_EQ(counter.count, 1) << "announced once, and not again for an equal value";
        expectedKeys << row.key;
    }
    expectedKeys.sort();
    EXPECT_EQ(keysOnDisk(), expectedKeys) << "each setting writes exactly its own key";

    // From here on the values come from a new object on a copied file, so the stored text must
    // turn back into an equal value, for example "bilingual" into the enumerator.
    restart();
    for (const SettingRow& row : kSettings) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(settings->property(row.property), row.other);
    }
}

// Stored values that cannot be used read as the default.
TEST_F(SettingsManagerTest, UnusableStoredValuesReadAsTheDefault) {
    struct Row {
        QByteArray line;
        const char* property;
        QVariant expected;
    };
    // Some rows hold text that a number parser may well accept: nan, inf, and 1e999, which is too
    // large for a double. EqualizerBand3=1e999 gives the default 0.0, not the upper limit of 12.0.
    // The INI format reads "shuffle, single" as a list because of the comma, so it is no single
    // play mode either.
    const Row rows[] = {
        {"playerVolume=loud", "playerVolume", 0.7},
        {"targetLoudness=nan", "targetLoudness", -14.0},
        {"fadeDuration=inf", "fadeDuration", 0.0},
        {"snapping.distance=-inf", "snappingDistance", 40.0},
        {"EqualizerBand3=1e999", "equalizerBand3", 0.0},
        {"baseVolumeBoost=", "baseVolumeBoost", 1.0},
        {"autoStopMinutes=@Invalid()", "autoStopMinutes", 30.0},
        {"EqualizerEnabled=maybe", "equalizerEnabled", false},
        {"snappingEnabled=2", "snappingEnabled", true},
        {"playerPlayMode=shuffle, single", "playerPlayMode", "sequential"},
        {"learningSubtitleDisplayMode=Bilingual", "learningSubtitleDisplayMode",
         QVariant::fromValue(LearningSubtitleDisplayMode::original)},
        {"learningSubtitleDisplayMode=", "learningSubtitleDisplayMode",
         QVariant::fromValue(LearningSubtitleDisplayMode::original)},
        {"playerStageScenePreference=disco", "playerStageScenePreference",
         QVariant::fromValue(PlayerStageScenePreference::automatic)},
        {"subtitleTrackPreference=", "subtitleTrackPreference", "auto"},
        // Finite values are kept however large.
        {"playerVolume=1e308", "playerVolume", 1e308},
        {"targetLoudness=-1e300", "targetLoudness", -1e300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        // A new file for each row keeps a value from the previous row from answering.
        loadIni(row.line);
        EXPECT_EQ(settings->property(row.property), row.expected);
    }
}

// The setters take the values without complaint, and it is the getters that answer with the
// default. The check is repeated after the restart because by then the value has also passed
// through the file.
TEST_F(SettingsManagerTest, NonFiniteWritesReadBackAsTheDefault) {
    settings->setPlayerVolume(std::numeric_limits<double>::quiet_NaN());
    settings->setAutoStopMinutes(std::numeric_limits<double>::infinity());
    EXPECT_EQ(settings->playerVolume(), 0.7);
    EXPECT_EQ(settings->autoStopMinutes(), 30.0);
    restart();
    EXPECT_EQ(settings->playerVolume(), 0.7);
    EXPECT_EQ(settings->autoStopMinutes(), 30.0);
}

// The signal goes out before the store, so a listener that reads the setting in its handler still
// sees the old value. Whether anything changes is judged by the value as read, not by the stored
// text: "disco" reads as automatic, so writing automatic over it is silent and leaves "disco" in
// place, while writing off announces once and replaces it.
TEST_F(SettingsManagerTest, StageScenePreferenceAnnouncesAChangeBeforeStoringIt) {
    struct Row {
        QByteArray stored;  // empty: no key
        PlayerStageScenePreference written;
        int announcements;
        std::optional<QString> storedAfter;
    };
    const Row rows[] = {
        {"", PlayerStageScenePreference::automatic, 0, std::nullopt},
        {"disco", PlayerStageScenePreference::automatic, 0, "disco"},
        {"turntable", PlayerStageScenePreference::turntable, 0, "turntable"},
        {"", PlayerStageScenePreference::lyricStage, 1, "lyricStage"},
        {"disco", PlayerStageScenePreference::off, 1, "off"},
        {"off", PlayerStageScenePreference::automatic, 1, "automatic"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.toStdString() + " <- " + rawValue(row.written).toStdString());
        // An empty field stands for a file without the key, which is not the same as a key with an
        // empty value.
        loadIni(row.stored.isEmpty() ? QByteArray() : "playerStageScenePreference=" + row.stored);
        int announcements = 0;
        QObject::connect(settings.get(), &SettingsManager::objectWillChange, [&] {
            ++announcements;
            EXPECT_NE(settings->playerStageScenePreference(), row.written) << "announced after the store";
        });
        settings->setPlayerStageScenePreference(row.written);
        EXPECT_EQ(announcements, row.announcements);
        EXPECT_EQ(defaults->stringValue(QStringLiteral("playerStageScenePreference")), row.storedAfter);
    }
}

TEST_F(SettingsManagerTest, OnlyTheStageScenePreferenceAnnouncesOnTheObject) {
    int announcements = 0;
    QObject::connect(settings.get(), &SettingsManager::objectWillChange, [&] { ++announcements; });
    for (const SettingRow& row : kSettings) {
        // Wrapped in QByteArray so that the characters are compared; two plain char pointers would
        // compare by address.
        if (QByteArray(row.property) != "playerStageScenePreference")
            settings->setProperty(row.property, row.other);
    }
    EXPECT_EQ(announcements, 0);
}

// Gains are limited to -12 through 12: 20.0 becomes 12.0 and -30.0 becomes -12.0. The indexes 10,
// -1 and 1000 lie outside 0 to 9 and must leave both the bands and the file as they were.
TEST_F(SettingsManagerTest, EqualizerBandsAreLimitedAndIndexesOutsideTheTenDoNothing) {
    struct Row {
        int index;
        double gain;
        QList<double> bands;
    };
    const QList<double> flat(10, 0.0);
    // Copies flat and changes one entry, so each row also checks that the other nine bands did not
    // move.
    auto with = [&](int index, double gain) {
        QList<double> bands = flat;
        bands[index] = gain;
        return bands;
    };
    const Row rows[] = {
        {3, 20.0, with(3, 12.0)},
        {3, 12.0, with(3, 12.0)},
        {0, -12.0, with(0, -12.0)},
        {0, -30.0, with(0, -12.0)},
        {9, 5.5, with(9, 5.5)},
        {5, -11.75, with(5, -11.75)},
        {10, 5.0, flat},
        {-1, 5.0, flat},
        {1000, 5.0, flat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " <- " << row.gain);
        loadIni({});
        settings->setEqualizerBand(row.index, row.gain);
        EXPECT_EQ(settings->equalizerBands(), row.bands);
        // flat marks the rows with an index out of range, and those must not even write a default.
        if (row.bands == flat) {
            EXPECT_TRUE(keysOnDisk().isEmpty());
        }
    }
    loadIni({});
    // Reads the stored number past the settings' own getter. It shows 12.0, so the limit is
    // applied before the store and the file does not keep 20.0.
    settings->setEqualizerBand(3, 20.0);
    EXPECT_EQ(defaults->doubleValue(QStringLiteral("EqualizerBand3")), 12.0);
}

TEST_F(SettingsManagerTest, LaunchBoostIsRoundedDownToOneDecimalAndLimited) {
    struct Row {
        QByteArray stored;
        double reachesPlayer;
    };
    // The value is cut to one decimal and held between 1.0 and 3.0. 2.37 gives 2.3 and 2.999 gives
    // 2.9, where rounding to the nearest tenth would give 2.4 and 3.0. Texts that are no finite
    // number end at the default, 1.0.
    const Row rows[] = {
        {"2.37", 2.3}, {"0.5", 1.0}, {"7", 3.0},   {"2.999", 2.9}, {"3", 3.0},     {"1", 1.0},      {"1.05", 1.0},
        {"-4", 1.0},   {"nan", 1.0}, {"inf", 1.0}, {"junk", 1.0},  {"1e308", 3.0}, {"-1e308", 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.toStdString());
        loadIni("baseVolumeBoost=" + row.stored);
        ::testing::NiceMock<MockPlayer> nicePlayer;
        // The player is a nice mock because syncToComponents also pushes fade, loudness and
        // limiter values, which do not matter to this test.
        settings->setPlayerProvider([&] { return &nicePlayer; });
        // DoubleEq allows for the last few bits, since 2.3 reached by arithmetic need not be the
        // same double as the literal.
        EXPECT_CALL(nicePlayer, setBaseVolumeBoost(DoubleEq(row.reachesPlayer)));
        settings->syncToComponents();
        ::testing::Mock::VerifyAndClearExpectations(&nicePlayer);
        // nicePlayer ends with this pass of the loop, so the provider that refers to it is taken
        // out first.
        settings->setPlayerProvider(nullptr);
    }
}

TEST_F(SettingsManagerTest, SyncPushesInOrderAndTheScannerOnlyInALaterTask) {
    // These values are written while no target is installed, so the setters have nobody to tell
    // and the calls expected below come from syncToComponents alone.
    settings->setAutoMonitorFolder(false);
    settings->setFadeDuration(2.5);
    settings->setLoudnessNormalization(true);
    settings->setTargetLoudness(-18.0);
    settings->setPeakLimiterEnabled(false);
    settings->setBaseVolumeBoost(2.37);
    runMainTasks();  // the writes above queued nothing that reaches the targets below
    installTargets();
    {
        // The sequence spans two mocks: the folder monitor comes first, then the five values for
        // the player. The audio service is installed too but has no expectation, so a sync that
        // called it would fail.
        InSequence order;
        EXPECT_CALL(folders, setEnabled(false));
        EXPECT_CALL(player, setFadeDuration(2.5));
        EXPECT_CALL(player, setLoudnessNormalizationEnabled(true));
        EXPECT_CALL(player, setTargetLoudness(-18.0));
        EXPECT_CALL(player, setPeakLimiterEnabled(false));
        EXPECT_CALL(player, setBaseVolumeBoost(DoubleEq(2.3)));
    }
    settings->syncToComponents();
    ::testing::Mock::VerifyAndClearExpectations(&player);
    ::testing::Mock::VerifyAndClearExpectations(&folders);
    ::testing::Mock::VerifyAndClearExpectations(&scanner);  // strict: nothing yet

    // Set only after the sync has returned. A direct call from inside syncToComponents would have
    // met a strict scanner without an expectation and failed.
    EXPECT_CALL(scanner, setTargetLoudness(-18.0));
    runMainTasks();
}

// Each target is optional, so a sync without them has nobody to call. It must not write the
// defaults it reads back to the file either.
TEST_F(SettingsManagerTest, SyncWithNoComponentsInstalledOnlyReads) {
    settings->syncToComponents();
    runMainTasks();
    EXPECT_TRUE(keysOnDisk().isEmpty());
}

TEST_F(SettingsManagerTest, SettersPushIntoTheRunningComponents) {
    installTargets();
    {
        // The player is told first, then the audio service, and the output volume is refreshed
        // last, when the new state is in place. The limiter setter below causes no refresh, since
        // the strict audio mock would report one.
        InSequence order;
        EXPECT_CALL(player, setLoudnessNormalizationEnabled(true));
        EXPECT_CALL(audio, setLoudnessNormalizationEnabled(true));
        EXPECT_CALL(audio, refreshOutputVolume());
    }
    settings->setLoudnessNormalization(true);
    {
        InSequence order;
        EXPECT_CALL(player, setPeakLimiterEnabled(false));
        EXPECT_CALL(audio, setPeakLimiterEnabled(false));
    }
    settings->setPeakLimiterEnabled(false);
    // The fade duration goes to the player alone and the folder switch to the folder monitor
    // alone. The other strict mocks would fail on a stray call.
    EXPECT_CALL(player, setFadeDuration(1.5));
    settings->setFadeDuration(1.5);
    EXPECT_CALL(folders, setEnabled(false));
    settings->setAutoMonitorFolder(false);
    {
        InSequence order;
        EXPECT_CALL(player, setTargetLoudness(-20.0));
        EXPECT_CALL(audio, setTargetLoudnessLUFS(-20.0));
        EXPECT_CALL(audio, refreshOutputVolume());
    }
    settings->setTargetLoudness(-20.0);
    ::testing::Mock::VerifyAndClearExpectations(&scanner);
    // As with the sync, the scanner gets its value in a later task, so its expectation can wait
    // until the setter has returned.
    EXPECT_CALL(scanner, setTargetLoudness(-20.0));
    runMainTasks();
    EXPECT_EQ(settings->targetLoudness(), -20.0);
}

TEST_F(SettingsManagerTest, NonFiniteTargetLoudnessLeavesTheAudioServiceTarget) {
    installTargets();
    // NaN is not equal to itself, so a plain expected value would not match and IsNan is needed.
    // The player, and later the scanner, receive the NaN as it is, while the audio service gets
    // neither a target nor a refresh. The getter answers with the default, -14.0.
    EXPECT_CALL(player, setTargetLoudness(IsNan()));
    settings->setTargetLoudness(std::numeric_limits<double>::quiet_NaN());  // strict audio: untouched
    EXPECT_EQ(settings->targetLoudness(), -14.0);
    EXPECT_CALL(scanner, setTargetLoudness(IsNan()));
    runMainTasks();
}

TEST_F(SettingsManagerTest, PendingScannerUpdateIsDroppedWhenTheSettingsAreGone) {
    settings->setLoudnessScanner(&scanner);
    settings->setTargetLoudness(-20.0);
    // The setter has already queued the scanner's update. Destroying the settings before the queue
    // runs has to cancel it, or it would run for an object that is gone.
    settings.reset();
    runMainTasks();  // strict scanner: no call
}

// The first read takes over a selection from the old key, or stores the default if that key has
// nothing usable. An empty new key counts as missing, so sakuraDesk is taken over, while a filled
// one wins, so oceanFocus stands against examDesk. An unknown identifier under the new key is
// normalised in the answer only: customAccent reads as classicGreen but stays stored as it is.
TEST_F(SettingsManagerTest, SelectedThemeIsNormalisedAndMigratedOnce) {
    struct Row {
        QByteArray lines;
        QString selected;
        std::optional<QString> storedAfter;
    };
    const Row rows[] = {
        {"", "classicGreen", "classicGreen"},
        {"selectedStudySkinID=nightFocus", "nightFocus", "nightFocus"},
        {"selectedStudySkinID=system", "classicGreen", "classicGreen"},
        {"selectedStudySkinID=", "classicGreen", "classicGreen"},
        {"selectedAppThemeID=\nselectedStudySkinID=sakuraDesk", "sakuraDesk", "sakuraDesk"},
        {"selectedAppThemeID=oceanFocus\nselectedStudySkinID=examDesk", "oceanFocus", "oceanFocus"},
        {"selectedAppThemeID=customAccent", "classicGreen", "customAccent"},
        {"selectedAppThemeID=OceanFocus", "classicGreen", "OceanFocus"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines.toStdString());
        loadIni(row.lines);
        // Taken before the first read, because the getter itself can write to the store.
        const std::optional<QString> skinBefore = defaults->stringValue(QStringLiteral("selectedStudySkinID"));
        // Called twice because the first call may migrate a value, and the second has to give the
        // same answer from what was stored.
        EXPECT_EQ(settings->selectedAppThemeID(), row.selected);
        EXPECT_EQ(settings->selectedAppThemeID(), row.selected);
        EXPECT_EQ(defaults->stringValue(QStringLiteral("selectedAppThemeID")), row.storedAfter);
        EXPECT_EQ(defaults->stringValue(QStringLiteral("selectedStudySkinID")), skinBefore) << "old key is left";
    }
}

TEST_F(SettingsManagerTest, LastPlayedTrackIDReadsOnlyUuidText) {
    struct Row {
        QByteArray stored;
        std::optional<QUuid> expected;
    };
    // Only the 36-character form with hyphens is accepted, in either case. QUuid itself also reads
    // the form in braces, so the stricter rule belongs to the settings. The all-zero text is a
    // value like the others: it gives a null QUuid, not nullopt.
    const Row rows[] = {
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", kTrack},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", kTrack},
        {"00000000-0000-0000-0000-000000000000", QUuid()},
        {"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", std::nullopt},
        {"6BA7B8109DAD11D180B400C04FD430C8", std::nullopt},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430CG", std::nullopt},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8 trailing", std::nullopt},
        {"not a uuid", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.toStdString());
        loadIni("lastPlayedTrackID=" + row.stored);
        EXPECT_EQ(settings->lastPlayedTrackID(), row.expected);
    }

    // Starts again without the key and follows one value through its life: stored as upper-case
    // text, read back after a restart, and with nullopt removed from the store, not left there
    // empty.
    loadIni({});
    EXPECT_EQ(settings->lastPlayedTrackID(), std::nullopt);
    settings->setLastPlayedTrackID(kTrack);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("lastPlayedTrackID")), kTrackText);
    restart();
    EXPECT_EQ(settings->lastPlayedTrackID(), kTrack);
    settings->setLastPlayedTrackID(std::nullopt);
    EXPECT_FALSE(defaults->contains(QStringLiteral("lastPlayedTrackID")));
}

TEST_F(SettingsManagerTest, LastPlayedPlaylistIDIsKeptAsText) {
    EXPECT_EQ(settings->lastPlayedPlaylistID(), std::nullopt);
    // The settings do not interpret this text: it comes back after a restart just as it was given,
    // and nullopt removes the key.
    settings->setLastPlayedPlaylistID(QStringLiteral("smart:recentlyAdded"));
    restart();
    EXPECT_EQ(settings->lastPlayedPlaylistID(), QStringLiteral("smart:recentlyAdded"));
    settings->setLastPlayedPlaylistID(std::nullopt);
    EXPECT_FALSE(defaults->contains(QStringLiteral("lastPlayedPlaylistID")));
}

TEST_F(SettingsManagerTest, SavedWindowFramesNeedARectangleWithAPositiveSize) {
    struct Row {
        QString stored;
        std::optional<QRectF> expected;
    };
    // The form is {{x, y}, {width, height}}. Blanks between the parts and exponents are allowed,
    // so 1e2 is read as 100, and the origin may be negative. Width and height must be above 0 and
    // the numbers finite, which rules out nan and the overflowing 1e999. A missing part or text
    // after the last brace gives nullopt.
    const Row rows[] = {
        {"{{10, 20}, {300, 400}}", QRectF(10, 20, 300, 400)},
        {"{{-1280.5, 1e2}, {640.25, 480}}", QRectF(-1280.5, 100, 640.25, 480)},
        {"  {{0,0},{1,1}}  ", QRectF(0, 0, 1, 1)},
        {"{ { 5 , 6 } , { 7 , 8 } }", QRectF(5, 6, 7, 8)},
        {"{{0, 0}, {0, 400}}", std::nullopt},
        {"{{0, 0}, {300, 0}}", std::nullopt},
        {"{{0, 0}, {-300, 400}}", std::nullopt},
        {"{{0, 0}, {300, 1e999}}", std::nullopt},
        {"{{nan, 0}, {300, 400}}", std::nullopt},
        {"{{0, 0}, {300}}", std::nullopt},
        {"{{0, 0}, {300, 400}} extra", std::nullopt},
        {"{0, 0, 300, 400}", std::nullopt},
        {"300x400", std::nullopt},
        {"", std::nullopt},
    };
    // The key is "window_" followed by the window's identifier. The rows are written to it
    // directly, since many of them hold text that is not a usable frame.
    const QString key = QStringLiteral("window_jp.co.halvorin.corvanel.lyric");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.toStdString());
        defaults->setValue(key, row.stored);
        EXPECT_EQ(settings->savedWindowFrame(QStringLiteral("jp.co.halvorin.corvanel.lyric")), row.expected);
    }
    EXPECT_EQ(settings->savedWindowFrame(QStringLiteral("never.saved")), std::nullopt);
}

TEST_F(SettingsManagerTest, SavedWindowFrameTextRoundTripsAcrossARestart) {
    const QString id = QStringLiteral("jp.co.halvorin.corvanel.main");
    settings->saveWindowFrame(QRectF(10.5, -20, 300, 400.25), id);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("window_") + id), QStringLiteral("{{10.5, -20}, {300, 400.25}}"));
    restart();
    EXPECT_EQ(settings->savedWindowFrame(id), QRectF(10.5, -20, 300, 400.25));
    // Numbers are written as short as possible: whole values have no decimal point, 0.1 stays 0.1,
    // and 1e21 becomes "1e+21". rectFromString has to read this exponent form back to the same
    // double.
    EXPECT_EQ(stringFromRect(QRectF(0.1, 0, 1e21, 3)), QStringLiteral("{{0.1, 0}, {1e+21, 3}}"));
    EXPECT_EQ(rectFromString(stringFromRect(QRectF(0.1, 0, 1e21, 3))), QRectF(0.1, 0, 1e21, 3));
}

TEST_F(SettingsManagerTest, StudyLanguagePrefersANonEmptyTrackOverride) {
    settings->setStudyLanguageCode(QStringLiteral("fr"));
    struct Row {
        std::optional<QByteArray> own;  // nothing: no key
        std::optional<QUuid> track;
        QString expected;
    };
    // A track's own language wins if it is present and not empty. An empty one falls back to the
    // general "fr", and so does a call without a track: in the last row "ja" is stored for kTrack,
    // but no track is passed.
    const Row rows[] = {
        {QByteArray("ja"), kTrack, "ja"},
        {QByteArray(""), kTrack, "fr"},
        {std::nullopt, kTrack, "fr"},
        {QByteArray("ja"), std::nullopt, "fr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.own.value_or("<none>").toStdString());
        const QString key = QStringLiteral("trackTranscriptionLanguage.") + kTrackText;
        if (row.own)
            defaults->setValue(key, QString::fromUtf8(*row.own));
        else
            defaults->remove(key);
        EXPECT_EQ(settings->studyLanguageCode(row.track), row.expected);
        // This getter has no fallback. An empty stored text comes back as an empty string, and
        // only a missing key gives nullopt.
        EXPECT_EQ(settings->trackTranscriptionLanguage(kTrack),
                  row.own ? std::optional(QString::fromUtf8(*row.own)) : std::nullopt);
    }
    EXPECT_EQ(settings->studyLanguageCode(), QStringLiteral("fr"));
}

TEST_F(SettingsManagerTest, PerTrackKeysUseTheUpperCaseUuidText) {
    // Per-track keys are a prefix, a dot and the UUID in upper case. A change to this spelling
    // would leave values that are already stored out of reach.
    const QString typeKey = QStringLiteral("trackLearningContentType.") + kTrackText;
    EXPECT_EQ(settings->trackLearningContentType(kTrack), std::nullopt);
    settings->setTrackLearningContentType(LearningExplanationIntent::song, kTrack);
    EXPECT_EQ(defaults->stringValue(typeKey), QStringLiteral("song"));
    EXPECT_EQ(settings->trackLearningContentType(kTrack), LearningExplanationIntent::song);
    settings->setTrackLearningContentType(LearningExplanationIntent::language, kTrack);
    restart();
    EXPECT_EQ(settings->trackLearningContentType(kTrack), LearningExplanationIntent::language);
    // Written past the setter to plant a wrong capital. There is no default for this setting, so
    // an unknown text reads as nullopt, just like a missing key.
    defaults->setValue(typeKey, QStringLiteral("Song"));
    EXPECT_EQ(settings->trackLearningContentType(kTrack), std::nullopt);
    settings->setTrackLearningContentType(std::nullopt, kTrack);
    EXPECT_FALSE(defaults->contains(typeKey));

    const QString podcastKey = QStringLiteral("podcastTranscriptionEnabled.") + kTrackText;
    // Without a key the flag reads as false, so transcription has to be switched on for each
    // track.
    EXPECT_FALSE(settings->isPodcastTranscriptionEnabled(kTrack));
    settings->setPodcastTranscriptionEnabled(true, kTrack);
    restart();
    EXPECT_TRUE(settings->isPodcastTranscriptionEnabled(kTrack));
    EXPECT_EQ(defaults->boolValue(podcastKey), true);
}

TEST_F(SettingsManagerTest, SharedInstanceCanBeReplaced) {
    auto own = std::make_unique<SettingsManager>(defaults.get());
    // Kept for comparing addresses only, since own is null after the move.
    SettingsManager* expected = own.get();
    SettingsManager::setShared(std::move(own));
    EXPECT_EQ(&SettingsManager::shared(), expected);
    // Drops the instance that uses this fixture's defaults. The next call to shared() creates one
    // on demand, and the call after it must return the same object. Clearing once more at the end
    // keeps later tests from starting with the instance made here.
    SettingsManager::setShared(nullptr);
    SettingsManager& created = SettingsManager::shared();
    EXPECT_EQ(&SettingsManager::shared(), &created);
    SettingsManager::setShared(nullptr);
}

}  // namespace
}  // namespace corvanel

#include "SettingsManagerTest.moc"
