#pragma once
// The one place that reads and asks for the user's consent to speech
// recognition for subtitles; at most one question is open at a time. Main
// thread.

#include "platform/speech/SpeechAuthorization.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

namespace corvanel {

class Track;

class MusicSubtitleSpeechPermissionCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
    Q_PROPERTY(bool isRequesting READ isRequesting NOTIFY isRequestingChanged)
public:
    using Status = SpeechAuthorization::Status;

    explicit MusicSubtitleSpeechPermissionCenter(QObject* parent = nullptr);
    ~MusicSubtitleSpeechPermissionCenter() override;
    static MusicSubtitleSpeechPermissionCenter& shared();

    Status status() const { return status_; }
    int statusValue() const { return int(status_); }
    bool isRequesting() const { return requesting_ > 0; }

    // For a track that qualifies for automatic transcription this may ask;
    // otherwise it only reads the status again.
    QCoro::Task<Status> refreshAuthorization(const Track* track);
    QCoro::Task<Status> requestAuthorizationIfNeeded();
    // The text a job that lacks the permission fails with ("" when authorized).
    static QString statusMessage(Status status);
    // Shows where the consent is changed (the shell's Preferences).
    void openSystemSettings();

    // The question itself (the shell's dialog) and the Preferences opener.
    static void installConsentPrompt(SpeechAuthorization::Prompt prompt);
    static void setSystemSettingsOpener(std::function<void()> opener);

Q_SIGNALS:
    void statusChanged();
    void isRequestingChanged();

private:
    void store(Status status);

    Status status_;
    int requesting_ = 0;
    int consentListener_ = 0;
};

}  // namespace corvanel
