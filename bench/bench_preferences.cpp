// The preferences window, offscreen: opened on General to its first paint
// beside the same window with the placeholder content, a category click to
// its pane painted (every category), the fade switch and a loudness preset
// to the player and audio-service doubles, and the main thread's longest
// stall while the Lyrics pane counts 20,000 files.

#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/ManagedWindow.h"
#include "app/WindowManager.h"
#include "lyrics/LyricsManager.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/SettingsTargets.h"
#include "platform/secrets/SecretStore.h"
#include "ui/kit/ViewFactories.h"
#include "ui/preferences/AudioPreferencesView.h"
#include "ui/preferences/LyricsPreferencesView.h"
#include "ui/preferences/PreferenceCategory.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdio>

using namespace corvanel;

namespace {

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Notes the end of the first repaint of the watched window that painted the
// target widget (or a widget inside it): the window's expose or update request is delivered here,
// then the time is taken.
class PaintProbe : public QObject {
public:
    PaintProbe() { qApp->installEventFilter(this); }
    ~PaintProbe() override { qApp->removeEventFilter(this); }

    // `window` and `target` are asked at each repaint (they may not exist
    // before).
    void arm(std::function<QWidget*()> window, std::function<QWidget*()> target) {
        window_ = std::move(window);
        target_ = std::move(target);
        painted_.clear();
        done = false;
        doneAt = 0;
    }
    bool done = false;
    double doneAt = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (done || !window_)
            return false;
        if (event->type() == QEvent::Paint) {
            if (delivering_)
                painted_.insert(watched);
            return false;
        }
        if (delivering_ || (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest))
            return false;
        QWidget* window = window_();
        if (!window || (watched != window && watched != window->windowHandle()))
            return false;
        painted_.clear();  // only widgets painted by this delivery, all alive
        delivering_ = true;
        QCoreApplication::sendEvent(watched, event);
        delivering_ = false;
        QWidget* target = target_ ? target_() : nullptr;
        // A widget covered by its children gets no paint event of its own.
        const bool drawn = target && std::any_of(painted_.cbegin(), painted_.cend(), [target](QObject* o) {
                               auto* w = qobject_cast<QWidget*>(o);
                               return w && (w == target || target->isAncestorOf(w));
                           });
        painted_.clear();
        if (drawn) {
            doneAt = steadyMs();
            done = true;
        }
        return true;
    }

private:
    std::function<QWidget*()> window_;
    std::function<QWidget*()> target_;
    QSet<QObject*> painted_;
    bool delivering_ = false;
};

void waitUntil(const std::function<bool()>& done, const char* what) {
    const double start = steadyMs();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (steadyMs() - start > 20000)
            qFatal("bench_preferences: timed out waiting for %s", what);
    }
}

PreferencesView* preferencesView() {
    ManagedWindow* window = WindowManager::shared().auxiliaryWindows().preferencesWindow();
    return window ? window->findChild<PreferencesView*>() : nullptr;
}

// From showPreferencesWindow() to the end of the paint that drew the content
// (our General pane, or the placeholder's).
double openToFirstPaintMs(PaintProbe& probe, bool placeholder) {
    QWidget* content = nullptr;
    probe.arm([] { return WindowManager::shared().auxiliaryWindows().preferencesWindow(); },
              [placeholder, &content]() -> QWidget* {
                  ManagedWindow* window = WindowManager::shared().auxiliaryWindows().preferencesWindow();
                  if (placeholder) {
                      if (!content)
                          if (QWidget* stand = window->findChild<QWidget*>(QStringLiteral("placeholder")))
                              content = stand->findChild<QLabel*>();
                      return content;
                  }
                  PreferencesView* view = window->findChild<PreferencesView*>();
                  return view ? view->currentPane() : nullptr;
              });
    const double start = steadyMs();
    WindowManager::shared().showPreferencesWindow();
    ManagedWindow* window = WindowManager::shared().auxiliaryWindows().preferencesWindow();
    if (!window)
        qFatal("bench_preferences: no preferences window");
    // The window may have been exposed and painted inside the call.
    waitUntil([&] { return probe.done; }, "the first paint");
    const double ms = probe.doneAt - start;
    if (!placeholder) {
        PreferencesView* view = window->findChild<PreferencesView*>();
        if (!view || view->selectedCategory() != PreferenceCategory::general)
            qFatal("bench_preferences: the window did not open on General");
    }
    window->close();
    drain();
    if (WindowManager::shared().auxiliaryWindows().preferencesWindow())
        qFatal("bench_preferences: the window stayed open");
    return ms;
}

void clickRow(PreferencesView* view, PreferenceCategory category) {
    QListView* sidebar = view->sidebar();
    const QRect row = sidebar->visualRect(sidebar->model()->index(int(category), 0));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, row.center());
}

// A switch the Lyrics pane starts counts on a worker: let it end before the
// next figure.
void settleLyrics(PreferencesView* view) {
    auto* lyrics = qobject_cast<LyricsPreferencesView*>(view->currentPane());
    if (!lyrics)
        return;
    bool loaded = false;
    const auto connection = QObject::connect(lyrics, &LyricsPreferencesView::statisticsLoaded, [&] { loaded = true; });
    waitUntil([&] { return loaded || lyrics->fileCount() > 0; }, "the lyrics statistics");
    QObject::disconnect(connection);
}

// A click on the row to the end of the paint that drew the new pane.
double switchMs(PaintProbe& probe, PreferencesView* view, PreferenceCategory category) {
    if (view->selectedCategory() == category)
        qFatal("bench_preferences: the category is already shown");
    QWidget* window = view->window();
    probe.arm([window] { return window; },
              [view, category]() -> QWidget* {
                  return view->selectedCategory() == category ? view->currentPane() : nullptr;
              });
    const double start = steadyMs();
    clickRow(view, category);
    waitUntil([&] { return probe.done; }, "the pane's paint");
    const double ms = probe.doneAt - start;
    if (view->selectedCategory() != category)
        qFatal("bench_preferences: the click did not switch");
    settleLyrics(view);
    drain();
    return ms;
}

// The settings' targets, noting when each value arrives.
struct Targets {
    struct Player final : PlayerSettingsTarget {
        double fadeAt = 0;
        double fade = -1;
        void setFadeDuration(double seconds) override {
            fadeAt = steadyMs();
            fade = seconds;
        }
        void setLoudnessNormalizationEnabled(bool) override {}
        void setTargetLoudness(double) override {}
        void setPeakLimiterEnabled(bool) override {}
        void setBaseVolumeBoost(double) override {}
    } player;
    struct Engine final : AudioServiceSettingsTarget {
        double targetAt = 0;
        double target = 0;
        void setLoudnessNormalizationEnabled(bool) override {}
        void setTargetLoudnessLUFS(double lufs) override {
            targetAt = steadyMs();
            target = lufs;
        }
        void setPeakLimiterEnabled(bool) override {}
        void refreshOutputVolume() override {}
    } engine;
    struct Scanner final : LoudnessScannerTarget {
        void setTargetLoudness(double) override {}
    } scanner;
};

void writeLyricsFiles(const QString& folder, int count) {
    QDir().mkpath(folder);
    const QByteArray body = QByteArray("[00:01.00]a line of the song\n").repeated(24);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/Artist %1 - Song %2.lrc").arg(i % 700).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            qFatal("bench_preferences: could not write the lyrics files");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The AI pane reads the key: never from the user's keyring here.
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    SettingsManager& settings = SettingsManager::shared();
    settings.setAppLanguage(QStringLiteral("en"));
    LocalizationManager::shared().applyLanguagePreference();
    Targets targets;
    settings.setPlayerProvider([&targets]() -> PlayerSettingsTarget* { return &targets.player; });
    settings.setAudioService(&targets.engine);
    settings.setLoudnessScanner(&targets.scanner);
    WindowManager& windows = WindowManager::shared();
    // One part alone, for profiling: open, switch, controls or lyrics.
    const QByteArray only = qgetenv("BENCH_PREFERENCES_ONLY");
    const auto runs = [&only](const char* part) { return only.isEmpty() || only == part; };
    if (runs("switch") || runs("lyrics"))
        writeLyricsFiles(windows.lyricsManager().cacheStore().cacheDirectory(), 20000);
    PaintProbe probe;

    // ---- open: ours beside the placeholder, alternating; the first of each
    // pays for fonts, icons and styles once.
    std::vector<double> ours, placeholder;
    if (runs("open")) {
        for (int i = -2; i < 10; ++i) {
            ViewFactories::reset();
            const double bare = openToFirstPaintMs(probe, true);
            PreferencesView::registerView();
            const double full = openToFirstPaintMs(probe, false);
            if (i >= 0) {
                placeholder.push_back(bare);
                ours.push_back(full);
            }
        }
        bench::report("prefs.open.ms", bench::median(ours));
        bench::report("prefs.open.placeholder_ms", bench::median(placeholder));
        bench::report("prefs.open.ratio", bench::median(ours) / bench::median(placeholder));
    }

    // ---- category switches: each category ten times, from General (from
    // About for General itself); every pane once first.
    PreferencesView::registerView();
    windows.showPreferencesWindow();
    waitUntil([] { return preferencesView() != nullptr; }, "the preferences view");
    drain();
    PreferencesView* view = preferencesView();
    if (runs("switch")) {
        for (PreferenceCategory category : allCases<PreferenceCategory>())
            if (category != view->selectedCategory())
                switchMs(probe, view, category);
        double worst = 0;
        for (PreferenceCategory category : allCases<PreferenceCategory>()) {
            const PreferenceCategory from =
                category == PreferenceCategory::general ? PreferenceCategory::about : PreferenceCategory::general;
            std::vector<double> samples;
            for (int i = 0; i < 10; ++i) {
                if (view->selectedCategory() != from)
                    switchMs(probe, view, from);
                samples.push_back(switchMs(probe, view, category));
            }
            const double ms = bench::median(samples);
            worst = std::max(worst, ms);
            const QByteArray name = "prefs.switch." + rawValue(category).toUtf8() + ".ms";
            bench::report(name.constData(), ms);
        }
        bench::report("prefs.switch.max_ms", worst);
    }

    // ---- the fade switch to the player, a preset row to the engine.
    if (runs("controls")) {
        switchMs(probe, view, PreferenceCategory::audio);
        auto* audio = qobject_cast<AudioPreferencesView*>(view->currentPane());
        if (!audio)
            qFatal("bench_preferences: no audio pane");
        std::vector<double> fade;
        for (int i = 0; i < 1000; ++i) {
            if (audio->fadeSwitch()->isChecked()) {
                QTest::mouseClick(audio->fadeSwitch(), Qt::LeftButton);
                QCoreApplication::processEvents();
            }
            targets.player.fade = -1;
            const double start = steadyMs();
            QTest::mouseClick(audio->fadeSwitch(), Qt::LeftButton);
            if (targets.player.fade != 0.5)
                qFatal("bench_preferences: the player did not receive 0.5");
            fade.push_back((targets.player.fadeAt - start) * 1000);
            QCoreApplication::processEvents();
        }
        bench::report("prefs.change_to_component.us", bench::median(fade));

        if (!audio->loudnessSwitch()->isChecked())
            QTest::mouseClick(audio->loudnessSwitch(), Qt::LeftButton);
        drain();
        std::vector<double> preset;
        for (int i = 0; i < 1000; ++i) {
            QAbstractButton* row = audio->presetRows()[i % 2 ? 2 : 0];
            targets.engine.target = 0;
            const double start = steadyMs();
            QTest::mouseClick(row, Qt::LeftButton);
            if (targets.engine.target != (i % 2 ? -9.0 : -14.0))
                qFatal("bench_preferences: the engine did not receive the preset");
            preset.push_back((targets.engine.targetAt - start) * 1000);
            QCoreApplication::processEvents();
        }
        bench::report("prefs.preset_to_engine.us", bench::median(preset));
    }

    // ---- the Lyrics pane over 20,000 files: the longest stall from the
    // click until the numbers are shown, median of five appearances.
    if (runs("lyrics")) {
        std::vector<double> stalls;
        for (int i = 0; i < 5; ++i) {
            if (view->selectedCategory() != PreferenceCategory::general)
                switchMs(probe, view, PreferenceCategory::general);
            bench::StallMeter meter;
            bool loaded = false;
            meter.start();
            clickRow(view, PreferenceCategory::lyrics);
            auto* lyrics = qobject_cast<LyricsPreferencesView*>(view->currentPane());
            if (!lyrics)
                qFatal("bench_preferences: no lyrics pane");
            QObject::connect(lyrics, &LyricsPreferencesView::statisticsLoaded, [&] { loaded = true; });
            waitUntil([&] { return loaded; }, "the lyrics statistics");
            stalls.push_back(meter.stop());
            if (lyrics->fileCount() != 20000)
                qFatal("bench_preferences: counted %lld lyrics files", qlonglong(lyrics->fileCount()));
            drain();
        }
        bench::report("prefs.lyrics.max_stall_ms", bench::median(stalls));
    }

    if (ManagedWindow* window = windows.auxiliaryWindows().preferencesWindow())
        window->close();
    drain();
    settings.setPlayerProvider({});
    settings.setAudioService(nullptr);
    settings.setLoudnessScanner(nullptr);
    return 0;
}
