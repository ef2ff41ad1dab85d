/*
 * Mirrors the sound server's sinks and default sink into fields that the public reads copy out
 * under a mutex. Once connected, stateChanged subscribes to changes and calls refresh, which sends
 * two queries: one leads through serverInfo and defaultSink to publish, the other through
 * sinkListed to publishList. Each server event runs refresh again, and a lost connection clears
 * the state and sets a timer that calls connect. Callbacks run under the mainloop's lock, the
 * mutex covers only the published fields, and signals are queued to the owner's thread.
 */
#include "platform/media/PulseOutputDeviceMonitor.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <pulse/pulseaudio.h>
#include <utility>

namespace corvanel {
namespace {
constexpr pa_usec_t kReconnectDelay = 3 * PA_USEC_PER_SEC;

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Sink indexes start at 0, which the monitor keeps for "unknown".
quint32 deviceID(uint32_t sinkIndex) { return sinkIndex == PA_INVALID_INDEX ? 0 : sinkIndex + 1; }

OutputDevice deviceOf(const pa_sink_info& info) {
    OutputDevice device;
    device.id = deviceID(info.index);
    device.name = text(info.name);
    device.description = text(info.description);
    // A sink without ports has no active one; both port fields then keep their defaults. Missing
    // properties further down come back as null, which text turns into an empty string.
    if (info.active_port) {
        device.activePort = text(info.active_port->name);
        device.activePortDescription = text(info.active_port->description);
    }
    device.formFactor = text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR));
    device.bus = text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS));
    return device;
}
}  // namespace

// Everything below except the public reads runs on libpulse's thread, with
// its lock held.
struct PulseOutputDeviceMonitor::Impl {
    PulseOutputDeviceMonitor* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* reconnectEvent = nullptr;
    bool stopping = false;

    mutable QMutex lock;  // guards the four fields below
    OutputDevice device;
    QList<OutputDevice> devices;
    QHash<quint32, QString> names;
    bool connected = false;
    // A listing being received: the whole list comes in one reply, one
    // callback per sink.
    QList<OutputDevice> listing;

    // Only starts the connection; its outcome arrives in stateChanged. Call it with no context in
    // place and with the mainloop lock held, or from the mainloop's own thread.
    void connect() {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        context = pa_context_new(api, "Kavio");
        if (!context)
            return;
        pa_context_set_state_callback(context, &Impl::stateChanged, this);
        // Without a server, wait for one to appear rather than fail.
        if (pa_context_connect(context, nullptr, pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL),
                               nullptr) < 0) {
            // Both calls do nothing if stateChanged has already handled this failure, since each
            // checks for work already done.
            dropContext();
            scheduleReconnect();
        }
    }

    // The callbacks go first because disconnecting changes the context's state, which would
    // otherwise call stateChanged and lead back into this method.
    void dropContext() {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Keeps at most one timer pending, and sets none once the destructor has begun.
    void scheduleReconnect() {
        if (stopping || reconnectEvent)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval tv;
        pa_timeval_add(pa_gettimeofday(&tv), kReconnectDelay);
        reconnectEvent = api->time_new(api, &tv, &Impl::reconnectFired, this);
    }

    static void reconnectFired(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
        auto* self = static_cast<Impl*>(data);
        // The event is freed and the field cleared before connecting, so that a connect that fails
        // at once can set the next timer.
        api->time_free(event);
        self->reconnectEvent = nullptr;
        if (!self->stopping && !self->context)
            self->connect();
    }

    static void stateChanged(pa_context* context, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY: {
                QMutexLocker locker(&self->lock);
                self->connected = true;
            }
                // Subscribing comes before the first refresh, so a change that lands between the
                // two still brings an event and a new listing.
                pa_context_set_subscribe_callback(context, &Impl::serverEvent, self);
                if (pa_operation* op = pa_context_subscribe(
                        context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                        nullptr, nullptr))
                    pa_operation_unref(op);
                self->refresh();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: {
                QMutexLocker locker(&self->lock);
                self->connected = false;
            }
                // A half-received listing must not be mixed with the sinks of the next connection.
                // Publishing empty values then tells listeners that the devices are gone.
                self->listing.clear();
                self->publishList({});
                self->publish(OutputDevice{});
                self->dropContext();
                self->scheduleReconnect();
                break;
            default:
                break;
        }
    }

    static void serverEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK)
            static_cast<Impl*>(data)->refresh();
    }

    // The answers arrive later in the callbacks. Dropping the operation handle does not cancel the
    // query, it only gives up our reference.
    void refresh() {
        if (!context)
            return;
        if (pa_operation* op = pa_context_get_server_info(context, &Impl::serverInfo, this))
            pa_operation_unref(op);
        if (pa_operation* op = pa_context_get_sink_info_list(context, &Impl::sinkListed, this))
            pa_operation_unref(op);
    }

    // The server gives only the default sink's name, so a second query fetches its details.
    // Without a name the default becomes an empty device.
    static void serverInfo(pa_context* context, const pa_server_info* info, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!info || !info->default_sink_name) {
            self->publish(OutputDevice{});
            return;
        }
        if (pa_operation* op =
                pa_context_get_sink_info_by_name(context, info->default_sink_name, &Impl::defaultSink, self))
            pa_operation_unref(op);
    }

    // A query by name also ends with a call that carries no sink; that one, or an error, leaves
    // the last published device alone.
    static void defaultSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
        if (eol != 0 || !info)
            return;
        static_cast<Impl*>(data)->publish(deviceOf(*info));
    }

    // libpulse passes eol 0 with each sink, a positive value at the end and a negative one on
    // error. Handing the list over with exchange leaves it empty for the next listing.
    static void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (eol == 0 && info) {
            self->listing.append(deviceOf(*info));
        } else if (eol > 0) {
            self->publishList(std::exchange(self->listing, {}));
        } else {
            self->listing.clear();  // the listing failed; the next event lists again
        }
    }

    // An unchanged list sends no signal, which matters because every sink event lists all sinks
    // again. The list and the name table change under one lock, so a reader cannot see one without
    // the other.
    void publishList(const QList<OutputDevice>& next) {
        {
            QMutexLocker locker(&lock);
            if (devices == next)
                return;
            devices = next;
            names.clear();
            for (const OutputDevice& d : next)
                names.insert(d.id, d.description);
        }
        QPointer<PulseOutputDeviceMonitor> target(owner);
        QMetaObject::invokeMethod(
            owner,
            [target] {
                if (target)
                    Q_EMIT target->outputDevicesChanged();
            },
            Qt::QueuedConnection);
    }

    // The queued call carries its own copy of the device, so a listener gets the one this change
    // was about even if another has followed.
    void publish(const OutputDevice& next) {
        {
            QMutexLocker locker(&lock);
            if (device == next)
                return;
            device = next;
        }
        QPointer<PulseOutputDeviceMonitor> target(owner);
        QMetaObject::invokeMethod(
            owner,
            [target, next] {
                if (target)
                    Q_EMIT target->defaultOutputDeviceChanged(next);
            },
            Qt::QueuedConnection);
    }
};

PulseOutputDeviceMonitor::PulseOutputDeviceMonitor(QObject* parent)
    : OutputDeviceMonitor(parent), d(std::make_unique<Impl>()) {
    d->owner = this;
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop)
        return;
    pa_threaded_mainloop_lock(d->loop);
    d->connect();
    pa_threaded_mainloop_unlock(d->loop);
    if (pa_threaded_mainloop_start(d->loop) < 0) {
        // The loop is freed and set to null here, which is what the destructor tests before it
        // touches the mainloop.
        pa_threaded_mainloop_lock(d->loop);
        d->dropContext();
        pa_threaded_mainloop_unlock(d->loop);
        pa_threaded_mainloop_free(d->loop);
        d->loop = nullptr;
    }
}

PulseOutputDeviceMonitor::~PulseOutputDeviceMonitor() {
    if (!d->loop)
        return;
    // The timer and the context are torn down under the lock, but stopping must happen without it:
    // stop waits for the mainloop's thread, which may need the lock to finish.
    pa_threaded_mainloop_lock(d->loop);
    d->stopping = true;
    if (d->reconnectEvent) {
        pa_threaded_mainloop_get_api(d->loop)->time_free(d->reconnectEvent);
        d->reconnectEvent = nullptr;
    }
    d->dropContext();
    pa_threaded_mainloop_unlock(d->loop);
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

OutputDevice PulseOutputDeviceMonitor::defaultOutputDevice() const {
    QMutexLocker locker(&d->lock);
    return d->device;
}

// An unknown id gives nullopt, which differs from a known sink whose description is empty.
std::optional<QString> PulseOutputDeviceMonitor::deviceName(quint32 id) const {
    QMutexLocker locker(&d->lock);
    const auto it = d->names.constFind(id);
    if (it == d->names.constEnd())
        return std::nullopt;
    return *it;
}

QList<OutputDevice> PulseOutputDeviceMonitor::outputDevices() const {
    QMutexLocker locker(&d->lock);
    return d->devices;
}

bool PulseOutputDeviceMonitor::isConnected() const {
    QMutexLocker locker(&d->lock);
    return d->connected;
}

}  // namespace corvanel
