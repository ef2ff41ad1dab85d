#include "app/TranscriptionWiring.h"

#include "app/WindowManager.h"
#include "learning/LearningTranscriptStore.h"
#include "library/ImportedMusicLibraryClassification.h"
#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/MusicSubtitleTranscriptionCoordinator.h"
#include "transcription/SpokenAudioProbe.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageStore.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>

namespace corvanel {
namespace {

// The consent question: a modal box; the answer is kept by SpeechAuthorization.
QCoro::Task<bool> askSpeechConsent() {
    LocalizationManager& texts = LocalizationManager::shared();
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question,
                                                texts.localizedString(QStringLiteral("ios.musicSubtitle.permission.enableTitle")),
                                                texts.localizedString(QStringLiteral("ios.musicSubtitle.permission.enableMessage")),
                                                QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
    auto answered = qCoro(box.data(), &QMessageBox::finished);
    const int result = co_await answered;
    co_return result == QMessageBox::Yes;
}

}  // namespace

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
        const auto verdict = SpokenAudioProbe::shared().cachedVerdict(url->toLocalFile());
        if (!verdict)
            return std::nullopt;
        return *verdict == SpokenAudioProbe::Verdict::music;
    });
    LibraryManager::shared().setCoverageRemover(
        [](const QUuid& trackID) { TranscriptionCoverageStore::shared().removeCoverage(trackID); });
    MusicSubtitleTranscriptionCoordinator::setSharedStoreFactory(LearningTranscriptStore::factory());
    MusicSubtitleSpeechPermissionCenter::installConsentPrompt(&askSpeechConsent);
    MusicSubtitleSpeechPermissionCenter::setSystemSettingsOpener(
        [] { WindowManager::shared().showPreferencesWindow(); });
}

}  // namespace corvanel
