/*
 * Drives a MicEngine through a small state machine: start() asks for permission, a grant starts
 * the engine, and the engine's handlers bring back partial and final text. Permission answers and
 * engine results arrive later, so each start() takes a new generation number and its callbacks are
 * ignored once that number has moved on. stop() while listening keeps the number so the final text
 * is accepted, while cancel() raises it so nothing is.
 */
#include "dj/MicInputController.h"

#include "dj/MicEngine.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/speech/SpeechAuthorization.h"

#include <QPointer>
#include <QThread>
#include <gst/gst.h>

namespace corvanel {

MicInputController::MicInputController(std::shared_ptr<MicEngine> engine, PermissionRequest requestPermission,
                                       QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      requestPermission_(requestPermission ? std::move(requestPermission) : systemPermission()) {}

MicInputController::~MicInputController() = default;

void MicInputController::start() {
    if (state_ == State::listening || state_ == State::requestingPermission)
        return;
    // If this start is number 4 and cancel() makes it 5 before the user answers, the answer for 4
    // is ignored.
    const quint64 generation = ++generation_;
    setState(State::requestingPermission);
    QPointer<MicInputController> self(this);
    requestPermission_([self, generation](bool granted) {
        if (!self || self->generation_ != generation || self->state_ != State::requestingPermission)
            return;
        if (!granted) {
            self->setState(State::permissionDenied);
            return;
        }
        self->setPartialText(QString());
        self->setState(State::listening);
        QPointer<MicInputController> again = self;
        self->engine_->start(
            [again, generation](const QString& partial) {
                // Partial text counts only while listening, so words arriving after stop() do not
                // reappear.
                if (again && again->generation_ == generation && again->state_ == State::listening)
                    again->setPartialText(partial);
            },
            [again, generation](const QString& text) {
                // The state is not checked here, because stop() has already set it to idle when
                // the final text comes.
                if (again && again->generation_ == generation)
                    again->finished(text);
            });
    });
}

void MicInputController::stop() {
    if (state_ == State::listening) {
        setState(State::idle);
        engine_->stop();  // the final text follows
    } else if (state_ == State::requestingPermission) {
        // Voids the permission answer still on its way, which would otherwise belong to a stopped
        // start.
        ++generation_;
        setState(State::idle);
    }
}

void MicInputController::cancel() {
    // Raised even when idle, which drops a final text still due from an earlier stop().
    ++generation_;
    if (state_ == State::listening)
        engine_->cancel();
    setPartialText(QString());
    // A refusal stays visible until the next start().
    if (state_ != State::permissionDenied)
        setState(State::idle);
}

void MicInputController::finished(const QString& text) {
    if (state_ == State::listening)
        setState(State::idle);  // the input ended by itself
    setPartialText(QString());
    // Silence or blank text ends the session without calling onFinalText.
    const QString final = text.trimmed();
    if (!final.isEmpty() && onFinalText)
        onFinalText(final);
}

void MicInputController::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void MicInputController::setPartialText(const QString& text) {
    if (partialText_ == text)
        return;
    partialText_ = text;
    Q_EMIT partialTextChanged(text);
}

bool MicInputController::captureDevicePresent() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    // The monitor was never started, so this call probes the devices itself. The list holds a
    // reference to each device, released below.
    GList* devices = gst_device_monitor_get_devices(monitor);
    const bool present = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return present;
}

MicInputController::PermissionRequest MicInputController::systemPermission(std::function<bool()> consent,
                                                                           std::function<bool()> devicePresent) {
    // Consent is read at each request, so a change applies from the next start().
    if (!consent)
        consent = [] { return SpeechAuthorization::status() == SpeechAuthorization::Status::authorized; };
    if (!devicePresent)
        devicePresent = &MicInputController::captureDevicePresent;
    return [consent, devicePresent](std::function<void(bool)> completion) {
        if (!consent()) {
            runOnMain([completion] { completion(false); });
            return;
        }
        QThread* probe = QThread::create([devicePresent, completion] {
            const bool present = devicePresent();
            runOnMain([completion, present] { completion(present); });
        });
        // Nobody keeps the thread object; it deletes itself once the probe has ended.
        QObject::connect(probe, &QThread::finished, probe, &QObject::deleteLater);
        probe->start();
    };
}

}  // namespace corvanel
