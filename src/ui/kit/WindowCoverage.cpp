/*
 * Tracks which top-level windows are fully obscured, from X11 visibility events. An
 * application-wide event filter passes each window being shown to watch, which asks the server for
 * those events; the native filter then updates the covered set and emits coverageChanged.
 * isCovered only looks up that set. The first call to shared() must come after the application
 * object exists, because the constructor connects just once.
 */
#include "ui/kit/WindowCoverage.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace corvanel {

WindowCoverage& WindowCoverage::shared() {
    static auto* coverage = new WindowCoverage;  // lives as long as the application's event loop
    return *coverage;
}

WindowCoverage::WindowCoverage() {
    auto* app = qGuiApp;
    // On other platforms connection_ stays null, no filter is installed and isCovered answers
    // false.
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    connection_ = x11->connection();
    app->installNativeEventFilter(this);
    // Each window as it is shown (before it is mapped); the ones already shown now.
    app->installEventFilter(this);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            watch(window);
}

WindowCoverage::~WindowCoverage() = default;

bool WindowCoverage::isCovered(const QWidget* window) const {
    if (!connection_ || !window || covered_.isEmpty() || !window->windowHandle())
        return false;
    return covered_.contains(quint32(window->windowHandle()->winId()));
}

bool WindowCoverage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        watch(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void WindowCoverage::watch(QWidget* window) {
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    const auto id = quint32(handle->winId());
    // Showing the same native window again needs no second request; a window re-created under a
    // new id does.
    if (watched_.value(id) == window)
        return;
    watched_.insert(id, window);
    // A newly watched window counts as uncovered until an event says otherwise.
    covered_.remove(id);
    // Visibility changes in addition to the events Qt itself selected.
    auto* c = static_cast<xcb_connection_t*>(connection_);
    // Setting an event mask replaces this client's earlier one, so the current mask is read first.
    // Without that, Qt would lose the events it selected.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!attributes)
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool WindowCoverage::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; masking it off turns 143 into 15, the
    // visibility type.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
    const quint32 id = visibility->window;
    // Null for an unknown id and for a widget destroyed since.
    const QPointer<QWidget> window = watched_.value(id);
    if (!window)
        return false;
    // A partly obscured window counts as uncovered.
    const bool covered = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    // Going from unobscured to partly obscured changes nothing here, so no signal is sent.
    if (covered == covered_.contains(id))
        return false;
    if (covered)
        covered_.insert(id);
    else
        covered_.remove(id);
    Q_EMIT coverageChanged(window);
    return false;  // Qt goes on with its own handling
}

}  // namespace corvanel
