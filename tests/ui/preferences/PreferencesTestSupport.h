/*
 * Gives preference tests a private world in place of the application's shared one. Before a test
 * body runs, the fixture puts fresh defaults in a temporary directory, then new settings, language
 * and theme; afterwards it takes them down in the opposite order. A test that cares what the
 * settings push outward installs the recording targets on them and compares the resulting log. For
 * panes that fill in gradually there is a helper that turns the event loop until their content is
 * there.
 */
#pragma once

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/SettingsTargets.h"
#include "platform/defaults/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "ui/kit/ThemeManager.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel::test {

// The player, engine and scanner as the settings see them: every push is
// written to one log, in order.
struct RecordingSettingsTargets {
    QStringList log;
    // The three fakes point back at this object's own log. A copy would keep writing to the
    // original's list, which is why copying is deleted below.
    RecordingSettingsTargets() { player.log = engine.log = scanner.log = &log; }
    RecordingSettingsTargets(const RecordingSettingsTargets&) = delete;
    static QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

    struct Player final : PlayerSettingsTarget {
        QStringList* log = nullptr;
        void setFadeDuration(double seconds) override { *log << QStringLiteral("player.fade %1").arg(seconds); }
        void setLoudnessNormalizationEnabled(bool on) override { *log << u"player.loudness "_qs + onOff(on); }
        void setTargetLoudness(double lufs) override { *log << QStringLiteral("player.target %1").arg(lufs); }
        void setPeakLimiterEnabled(bool on) override { *log << u"player.limiter "_qs + onOff(on); }
        void setBaseVolumeBoost(double factor) override { *log << QStringLiteral("player.boost %1").arg(factor); }
    } player;
    struct Engine final : AudioServiceSettingsTarget {
        QStringList* log = nullptr;
        void setLoudnessNormalizationEnabled(bool on) override { *log << u"engine.loudness "_qs + onOff(on); }
        void setTargetLoudnessLUFS(double lufs) override { *log << QStringLiteral("engine.target %1").arg(lufs); }
        void setPeakLimiterEnabled(bool on) override { *log << u"engine.limiter "_qs + onOff(on); }
        void refreshOutputVolume() override { *log << QStringLiteral("engine.volume"); }
    } engine;
    struct Scanner final : LoudnessScannerTarget {
        QStringList* log = nullptr;
        void setTargetLoudness(double lufs) override { *log << QStringLiteral("scanner.target %1").arg(lufs); }
    } scanner;

    // The settings receive raw pointers and a lambda holding this, so the recorder must outlive
    // its installation: call uninstall() before it goes out of scope while the settings live on.
    void install(SettingsManager& settings) {
        settings.setPlayerProvider([this]() -> PlayerSettingsTarget* { return &player; });
        settings.setAudioService(&engine);
        settings.setLoudnessScanner(&scanner);
    }
    static void uninstall(SettingsManager& settings) {
        settings.setPlayerProvider({});
        settings.setAudioService(nullptr);
        settings.setLoudnessScanner(nullptr);
    }
};

// Fresh defaults, settings, theme and language for each test.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file lies inside dir, a new temporary directory for each fixture object, so no
        // stored value leaks from one test into the next.
        UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf")));
        SettingsManager::setShared(std::make_unique<SettingsManager>());
        LocalizationManager::setShared(nullptr);
        ThemeManager::setShared(nullptr);
        LocalizationManager::shared().applyLanguagePreference();
    }
    void TearDown() override {
        // Queued work runs while the shared objects it may use are still in place; draining after
        // the resets could let it meet missing or rebuilt ones.
        drainEvents();
        ThemeManager::setShared(nullptr);
        LocalizationManager::setShared(nullptr);
        SettingsManager::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
    }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
    static SettingsManager& settings() { return SettingsManager::shared(); }

    QTemporaryDir dir;
};

// A pane that puts its sections on screen over a few event-loop turns
// (areSectionsShown()): runs the loop until all of them are there.
template <class Pane>
bool waitForSections(const Pane& pane) {
    return runEventsUntil([&] { return pane.areSectionsShown(); });
}

}  // namespace corvanel::test
