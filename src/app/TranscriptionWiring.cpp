/*
 * Asks for speech consent as a coroutine and installs the callbacks by which transcription,
 * library, classification and windows reach one another. A click, the loss of the box and a
 * decision stored elsewhere each end in ConsentAnswer, which takes the first answer and resumes
 * the suspended asker from the event loop. The wiring hands over functions that run later, when
 * the receiving classes call them.
 */
#include "app/TranscriptionWiring.h"

#include "app/WindowManager.h"
#include "learning/LearningTranscriptStore.h"
#include "library/ImportedMusicLibraryClassification.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackRemoval.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsChanges.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/MusicSubtitleTranscriptionCoordinator.h"
#include "transcription/SpokenAudioProbe.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageStore.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace corvanel {
namespace {

// The answer to the consent box. The box resumes its asker through this
// rather than a queued call on the box itself: a box deleted on close drops
// such a call, and the question would never end.
struct ConsentAnswer {
    std::optional<bool> granted;
    // Set while the asker is suspended and emptied when its resumption is queued, so the coroutine
    // is resumed only once.
    std::coroutine_handle<> waiter;

    void answer(bool yes) {
        // After a click on Yes, finished answers true, then the box deletes itself and destroyed
        // answers false. The first answer must stand, or a Yes could turn into a No.
        if (granted)
            return;
        granted = yes;
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(qApp, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

struct ConsentAwaiter {
    std::shared_ptr<ConsentAnswer> state;
    // An answer given before the co_await finds no handle to resume, so the wait has to be skipped
    // then.
    bool await_ready() const noexcept { return state->granted.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    bool await_resume() const noexcept { return state->granted.value_or(false); }
};

}  // namespace

QCoro::Task<bool> askSpeechConsent() {
    LocalizationManager& texts = LocalizationManager::shared();
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question,
                                                texts.localizedString(QStringLiteral("ios.musicSubtitle.permission.enableTitle")),
                                                texts.localizedString(QStringLiteral("ios.musicSubtitle.permission.enableMessage")),
                                                QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box->setObjectName(QStringLiteral("speechConsentQuestion"));
    box->setTextFormat(Qt::PlainText);
    // Where the audio goes is part of what is asked.
    box->setInformativeText(texts.localizedString(QStringLiteral("preferences.learning.speechConsentHint")));
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    auto state = std::make_shared<ConsentAnswer>();
    QObject::connect(box.data(), &QMessageBox::finished, box.data(),
                     [state](int result) { state->answer(result == QMessageBox::Yes); });
    // The context is qApp because the box itself is going away when this fires.
    QObject::connect(box.data(), &QObject::destroyed, qApp, [state] { state->answer(false); });
    // Decided elsewhere meanwhile (Preferences): the question is moot.
    const int listener = UserDefaultsChanges::addListener(UserDefaults::standard(), [box](const QString& key) {
        if (key != SpeechAuthorization::kConsentKey)
            return;
        // Checked from the event loop, when the box may already be gone or answered. A status
        // still undetermined leaves it open; otherwise done raises finished, the same route as a
        // click.
        QMetaObject::invokeMethod(qApp, [box] {
            const SpeechAuthorization::Status status = SpeechAuthorization::status();
            if (box && box->isVisible() && status != SpeechAuthorization::Status::notDetermined)
                box->done(status == SpeechAuthorization::Status::authorized ? QMessageBox::Yes : QMessageBox::No);
        }, Qt::QueuedConnection);
    });
    // Returns at once, unlike exec, so the coroutine waits without a nested event loop.
    box->open();
    ConsentAwaiter answered{state};
    const bool granted = co_await answered;
    // The listener must last as long as the question, so it is removed only after the answer is
    // in.
    UserDefaultsChanges::removeListener(listener);
    co_return granted;
}

void wireTranscription() {
    ImportedMusicLibraryClassification::Sources sources;
    sources.isListeningPracticeContent = &TrackContentClassification::isListeningPracticeContent;
    sources.isLikelyMusicByGenre = &TrackContentClassification::isLikelyMusicByGenre;
    ImportedMusicLibraryClassification::setSources(std::move(sources));
    TrackContentClassification::setMusicEvidence(
        [](const Track& track) { return ImportedMusicLibraryClassification::classify(track).has_value(); });
    // Probed when a category is first needed, never the whole library.
    TrackContentClassification::setAudioVerdict([](const Track& track) -> std::optional<bool> {
        const auto url = track.fileURL();
        if (!url || !url->isLocalFile())
            return std::nullopt;
        // Only a cached verdict is looked up. None cached, like a track with no local file, gives
        // no value, which stays distinct from false: a verdict other than music.
        const auto verdict = SpokenAudioProbe::shared().cachedVerdict(url->toLocalFile());
        if (!verdict)
            return std::nullopt;
        return *verdict == SpokenAudioProbe::Verdict::music;
    });
    LibraryManager::shared().trackRemoval().setCoverageRemover(
        [](const QUuid& trackID) { TranscriptionCoverageStore::shared().removeCoverage(trackID); });
    MusicSubtitleTranscriptionCoordinator::setSharedStoreFactory(LearningTranscriptStore::factory());
    MusicSubtitleSpeechPermissionCenter::installConsentPrompt(&askSpeechConsent);
    // The settings opened are the application's own Preferences window.
    MusicSubtitleSpeechPermissionCenter::setSystemSettingsOpener(
        [] { WindowManager::shared().showPreferencesWindow(); });
}

}  // namespace corvanel
