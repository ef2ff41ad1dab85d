#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace corvanel {

class MicEngine;

// The DJ's microphone input: asks for permission, listens, shows the words so
// far and hands the final text on. Main thread.
class MicInputController : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString partialText READ partialText NOTIFY partialTextChanged)

public:
    enum class State { idle, requestingPermission, listening, permissionDenied };
    Q_ENUM(State)

    // Asks for permission; `completion` runs on the main thread with the answer.
    using PermissionRequest = std::function<void(std::function<void(bool)> completion)>;

    // Without a request: the user's speech consent and a capture device.
    explicit MicInputController(std::shared_ptr<MicEngine> engine, PermissionRequest requestPermission = {},
                                QObject* parent = nullptr);
    ~MicInputController() override;

    State state() const { return state_; }
    const QString& partialText() const { return partialText_; }
    MicEngine& engine() const { return *engine_; }

    // Receives the final recognised text (never empty).
    std::function<void(const QString&)> onFinalText;

    // idle or permissionDenied -> requestingPermission -> listening or permissionDenied.
    void start();
    // Stops listening; the final text follows through onFinalText.
    void stop();
    // Stops listening and drops what was heard.
    void cancel();

    // "speechRecognitionConsent" granted and a capture device present, asked
    // off the main thread (the device monitor can take a while).
    static PermissionRequest systemPermission(std::function<bool()> consent = {},
                                              std::function<bool()> devicePresent = {});
    // An audio capture device, from GStreamer's device monitor. Blocks.
    static bool captureDevicePresent();

Q_SIGNALS:
    void stateChanged(corvanel::MicInputController::State state);
    void partialTextChanged(const QString& text);

private:
    void setState(State state);
    void setPartialText(const QString& text);
    void finished(const QString& text);

    State state_ = State::idle;
    QString partialText_;
    std::shared_ptr<MicEngine> engine_;
    PermissionRequest requestPermission_;
    quint64 generation_ = 0;
};

}  // namespace corvanel
