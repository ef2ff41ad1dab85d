/*
 * Caches the speech recognition consent and tells the interface when it changes. The cached status
 * is refreshed from SpeechAuthorization by a settings listener, by refreshAuthorization and after
 * each answered question, and every route goes through store(), which signals real changes only.
 * The prompt and the opener for the settings page are installed from outside.
 */
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"

#include "model/LocalizationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsChanges.h"
#include "transcription/TrackContentClassification.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvanel {
namespace {
// A function-local static exists from its first use, so the opener can be installed before any
// center is created.
std::function<void()>& settingsOpener() {
    static std::function<void()> opener;
    return opener;
}
}  // namespace

MusicSubtitleSpeechPermissionCenter::MusicSubtitleSpeechPermissionCenter(QObject* parent)
    : QObject(parent), status_(SpeechAuthorization::status()) {
    // The consent changed anywhere (the question, Preferences) is known at
    // once, on the main thread.
    const QPointer<MusicSubtitleSpeechPermissionCenter> self(this);
    // The listener holds a guarded pointer, and the test for it runs inside the queued call. A
    // call still waiting when the center is destroyed then does nothing.
    consentListener_ = UserDefaultsChanges::addListener(UserDefaults::standard(), [self](const QString& key) {
        if (key != SpeechAuthorization::kConsentKey)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->store(SpeechAuthorization::status());
            },
            Qt::QueuedConnection);
    });
}

MusicSubtitleSpeechPermissionCenter::~MusicSubtitleSpeechPermissionCenter() {
    UserDefaultsChanges::removeListener(consentListener_);
}

MusicSubtitleSpeechPermissionCenter& MusicSubtitleSpeechPermissionCenter::shared() {
    // Never deleted, so it stays usable while other static objects are torn down at exit.
    static auto* center = new MusicSubtitleSpeechPermissionCenter;
    return *center;
}

void MusicSubtitleSpeechPermissionCenter::store(Status status) {
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT statusChanged();
}

QCoro::Task<SpeechAuthorization::Status> MusicSubtitleSpeechPermissionCenter::refreshAuthorization(
    const Track* track) {
    // Without a track, or with one that doesn't qualify, no question can appear.
    if (track && TrackContentClassification::qualifiesForAutomaticTranscription(*track)) {
        QCoro::Task<Status> asking = requestAuthorizationIfNeeded();
        co_return co_await asking;
    }
    store(SpeechAuthorization::status());
    co_return status_;
}

QCoro::Task<SpeechAuthorization::Status> MusicSubtitleSpeechPermissionCenter::requestAuthorizationIfNeeded() {
    // The status is read again first, so consent given or refused elsewhere is returned without
    // asking.
    store(SpeechAuthorization::status());
    if (status_ != Status::notDetermined)
        co_return status_;
    // SpeechAuthorization shares one open question between its callers.
    if (requesting_++ == 0)
        Q_EMIT isRequestingChanged();
    QCoro::Task<Status> asking = SpeechAuthorization::requestAuthorization();
    const Status answer = co_await asking;
    if (--requesting_ == 0)
        Q_EMIT isRequestingChanged();
    // The counter is lowered before the answer is stored, so when the last caller's statusChanged
    // arrives isRequesting() is already false.
    store(answer);
    co_return answer;
}

QString MusicSubtitleSpeechPermissionCenter::statusMessage(Status status) {
    const char* key = nullptr;
    switch (status) {
    case Status::authorized:
        return QString();
    case Status::notDetermined:
        key = "ios.musicSubtitle.permission.required";
        break;
    case Status::denied:
        key = "ios.musicSubtitle.permission.denied";
        break;
    case Status::restricted:
        key = "ios.musicSubtitle.permission.restricted";
        break;
    default:
        key = "ios.musicSubtitle.permission.unavailable";
        break;
    }
    return LocalizationManager::shared().localizedString(QString::fromLatin1(key));
}

void MusicSubtitleSpeechPermissionCenter::openSystemSettings() {
    // Does nothing until an opener has been installed.
    if (settingsOpener())
        settingsOpener()();
}

void MusicSubtitleSpeechPermissionCenter::installConsentPrompt(SpeechAuthorization::Prompt prompt) {
    SpeechAuthorization::setPrompt(std::move(prompt));
}

void MusicSubtitleSpeechPermissionCenter::setSystemSettingsOpener(std::function<void()> opener) {
    settingsOpener() = std::move(opener);
}

}  // namespace corvanel
