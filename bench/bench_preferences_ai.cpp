// The AI Companion pane never waits for the keyring or the disk on the main
// thread: the longest stall while the pane appears over a secret store that
// takes 2 s to answer, and while 30 characters are typed into Base URL (each
// one stored as it is typed).
#include "BenchSupport.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/Console.h"
#include "platform/secrets/SecretStore.h"
#include "ui/kit/AppContext.h"
#include "ui/preferences/LearningAIPreferencesView.h"
#include "ui/preferences/PreferencesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace corvanel;

namespace {

// A keyring that holds a key and answers every call after `delay`, as a
// locked or busy Secret Service does.
class SlowSecretStore final : public SecretStore {
public:
    explicit SlowSecretStore(std::chrono::milliseconds delay) : delay_(delay) {}
    std::optional<StoredSecret> lookupItem(const QString&) override {
        std::this_thread::sleep_for(delay_);
        return StoredSecret{QByteArray("sk-bench-key"), {}};
    }
    void store(const QString&, const QByteArray&, const QHash<QString, QString>&) override {
        std::this_thread::sleep_for(delay_);
    }
    void remove(const QString&) override { std::this_thread::sleep_for(delay_); }
    void createDefaultCollection() override { std::this_thread::sleep_for(delay_); }
    void unlock(const QString&) override { std::this_thread::sleep_for(delay_); }

private:
    std::chrono::milliseconds delay_;
};

// Runs the loop until `done`, at most `timeoutMs`.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TempHome home;
    QApplication app(argc, argv);
    Console::setSink([](const QString&) {});
    SecretStore::setShared(std::make_unique<SlowSecretStore>(std::chrono::milliseconds(2000)));
    LocalizationManager::shared().applyLanguagePreference();

    // The program has shown windows before the preferences open: fonts, style
    // and icons are loaded once, by a window on another category.
    {
        UserDefaults::standard().setValue(QStringLiteral("preferences.selectedCategory"), QStringLiteral("general"));
        PreferencesView warmUp(AppContext::current(false));
        warmUp.resize(700, 500);
        warmUp.show();
        runUntil([] { return false; }, 200);
    }
    // The same window on General, no keyring involved: what building and
    // painting a window costs on this machine now.
    {
        bench::StallMeter reference;
        reference.start();
        std::unique_ptr<PreferencesView> general;
        QTimer::singleShot(0, [&] {
            general = std::make_unique<PreferencesView>(AppContext::current(false));
            general->resize(700, 500);
            general->show();
        });
        runUntil([&] { return general != nullptr; }, 5000);
        runUntil([] { return false; }, 300);
        bench::report("prefs.keyring.reference_general_stall_ms", reference.stop());
    }
    UserDefaults::standard().setValue(QStringLiteral("preferences.selectedCategory"), QStringLiteral("learning"));

    // ---- the window opens on the AI Companion pane over a 2 s keyring ----
    bench::StallMeter meter;
    meter.start();
    std::unique_ptr<PreferencesView> window;
    QTimer::singleShot(0, [&] {
        window = std::make_unique<PreferencesView>(AppContext::current(false));
        window->resize(700, 500);
        window->show();
    });
    const auto pane = [&]() -> LearningAIPreferencesView* {
        return window ? window->findChild<LearningAIPreferencesView*>() : nullptr;
    };
    if (!runUntil(
            [&] { return pane() && pane()->tasks().storedKey() != LearningAIPreferencesView::StoredKey::unknown; },
            20000)) {
        std::fprintf(stderr, "the pane never learned whether a key is stored\n");
        return 1;
    }
    bench::report("prefs.keyring.max_stall_ms", meter.stop());
    if (pane()->tasks().storedKey() != LearningAIPreferencesView::StoredKey::present) {
        std::fprintf(stderr, "the slow keyring's key was not seen\n");
        return 1;
    }

    // ---- 30 characters typed into Base URL, 25 ms apart ----
    QLineEdit* field = pane()->baseURLField();
    field->setFocus();
    const QString typed = QStringLiteral("https://gateway.example.net/v1");
    int next = 0;
    QTimer typist;
    typist.setInterval(25);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (next >= typed.size()) {
            typist.stop();
            return;
        }
        const QChar c = typed.at(next++);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
    });
    meter.start();
    typist.start();
    if (!runUntil([&] { return next >= typed.size() && !typist.isActive(); }, 20000)) {
        std::fprintf(stderr, "typing did not finish\n");
        return 1;
    }
    runUntil([] { return false; }, 300);  // the write that follows the last keystroke
    bench::report("prefs.typing.max_stall_ms", meter.stop());
    if (SettingsManager::shared().aiBaseURL() != typed) {
        std::fprintf(stderr, "Base URL holds \"%s\"\n", qPrintable(SettingsManager::shared().aiBaseURL()));
        return 1;
    }
    window.reset();
    SecretStore::setShared(nullptr);
    return 0;
}
