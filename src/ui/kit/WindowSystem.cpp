/*
 * Reads and sets window frames, the keep-above state and the content aspect, through Qt where it
 * suffices and direct X11 requests where it doesn't. The last two wishes are stored as properties
 * on the widget. On X11 an event filter reads them back after a show, move or resize and sends
 * them again, so a wish made before the native window exists still takes effect. Without an X11
 * connection x11_ stays null and the X11 steps are skipped.
 */
#include "ui/kit/WindowSystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cmath>
#include <memory>

namespace corvanel {
namespace {
WindowSystem*& installed() {
    static WindowSystem* system = nullptr;
    return system;
}
constexpr const char* kKeepAboveProperty = "corvanelKeepAbove";
constexpr const char* kAspectProperty = "corvanelContentAspect";

// Returns 0 for a window with no native handle yet, instead of forcing one into being; callers
// take 0 as nothing to do.
xcb_window_t nativeWindow(const QWidget* window) {
    return window && window->windowHandle() ? xcb_window_t(window->windowHandle()->winId()) : 0;
}
}  // namespace

WindowSystem& WindowSystem::shared() {
    // Constructed on the first call even when another system is installed. Its constructor looks
    // for the X11 connection just once, so that call must come after the application object
    // exists.
    static QtWindowSystem system;
    return installed() ? *installed() : system;
}

// The pointer is not owned, so it must outlive its use here; null brings back the built-in system.
void WindowSystem::setShared(WindowSystem* system) { installed() = system; }

// The xcb side: EWMH atoms, and an event filter that re-applies what Qt
// rewrites (the aspect in WM_NORMAL_HINTS after geometry changes, the above
// state after a window is mapped again).
struct QtWindowSystem::X11 : QObject {
    xcb_connection_t* connection = nullptr;
    int screen = 0;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    QtWindowSystem* owner = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::Move: {
                QPointer<QWidget> guard(widget);
                // Noted now because the event no longer exists when the timer fires.
                const bool shown = event->type() == QEvent::Show;
                // After Qt has written its own hints and states for this change.
                QTimer::singleShot(0, widget, [this, guard, shown] {
                    if (!guard)
                        return;
                    owner->reapplyAspect(guard);
                    // Needed only after a show; moves and resizes send just the aspect again.
                    if (shown && guard->property(kKeepAboveProperty).toBool())
                        sendAbove(guard, true);
                });
                break;
            }
            default:
                break;
        }
        return false;
    }

    void sendAbove(QWidget* window, bool above) {
        const xcb_window_t id = nativeWindow(window);
        // A hidden window is skipped, as the event filter sends the state once it is shown.
        if (!ewmhReady || !id || !window->isVisible())
            return;
        // This is a request to the window manager, which decides whether to honour it.
        xcb_ewmh_request_change_wm_state(&ewmh, screen, id, above ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                         ewmh._NET_WM_STATE_ABOVE, 0, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
        xcb_flush(connection);
    }
};

QtWindowSystem::QtWindowSystem() {
    auto* app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11App = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11App || !x11App->connection())
        return;
    x11_ = new X11;
    x11_->owner = this;
    x11_->connection = x11App->connection();
    x11_->screen = 0;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(x11_->connection, &x11_->ewmh);
    // If the atoms can't be fetched, keep-above requests are dropped, while the aspect hints,
    // which don't use them, still work.
    x11_->ewmhReady = cookies && xcb_ewmh_init_atoms_replies(&x11_->ewmh, cookies, nullptr);
}

QtWindowSystem::~QtWindowSystem() {
    // Frees only what the atom setup allocated; the connection itself belongs to Qt.
    if (x11_ && x11_->ewmhReady)
        xcb_ewmh_connection_wipe(&x11_->ewmh);
    delete x11_;
}

QList<QRectF> QtWindowSystem::visibleFrames() const {
    QList<QRectF> frames;
    // The primary screen comes first in the list; with no screens the list is empty.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        frames << QRectF(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            frames << QRectF(screen->availableGeometry());
    return frames;
}

std::optional<QRectF> QtWindowSystem::mainVisibleFrame() const {
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return QRectF(primary->availableGeometry());
    return std::nullopt;
}

std::optional<QRectF> QtWindowSystem::visibleFrameOf(const QWidget* window) const {
    if (window) {
        // The screen holding the window's centre, like the desktop decides.
        const QPoint centre = window->geometry().center();
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->geometry().contains(centre))
                return QRectF(screen->availableGeometry());
    }
    return std::nullopt;
}

QRectF QtWindowSystem::frame(const QWidget* window) const {
    if (!window)
        return {};
    // A decorated window reports its outer frame, title bar included; setFrame takes the same kind
    // of rectangle, so the two can be paired.
    return window->windowFlags().testFlag(Qt::FramelessWindowHint) ? QRectF(window->geometry())
                                                                   : QRectF(window->frameGeometry());
}

void QtWindowSystem::setFrame(QWidget* window, const QRectF& frame) {
    // A rectangle with an infinite or undefined position, or without area, leaves the window where
    // it is.
    if (!window || !std::isfinite(frame.x()) || !std::isfinite(frame.y()) || frame.isEmpty())
        return;
    const QRect rect = frame.toRect();
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        if (window->geometry() != rect)
            window->setGeometry(rect);
        return;
    }
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    // move() places the outer frame but resize() sets the inner size, so the decoration is
    // subtracted. With an outer size of 808 by 634 and an inner one of 800 by 600 the margins are
    // 8 by 34, and a requested 1008 by 734 becomes 1000 by 700.
    const QSize margins(outer.width() - inner.width(), outer.height() - inner.height());
    window->move(rect.topLeft());
    window->resize(rect.size() - margins);
}

void QtWindowSystem::setKeepAbove(QWidget* window, bool above) {
    if (!window)
        return;
    const bool was = window->property(kKeepAboveProperty).toBool();
    window->setProperty(kKeepAboveProperty, above);
    if (x11_) {
        // Removed and installed again so that the filter, shared with setContentAspect, sits on
        // the window once however often either is called.
        window->removeEventFilter(x11_);
        window->installEventFilter(x11_);
        // Turning the state on is sent each time, even when already wanted; turning it off is sent
        // only if it was on.
        if (was != above || above)
            x11_->sendAbove(window, above);
        return;
    }
    // Without X11 only a hidden window can take the hint (shown ones are re-created).
    if (!window->isVisible())
        window->setWindowFlag(Qt::WindowStaysOnTopHint, above);
}

bool QtWindowSystem::isKeptAbove(const QWidget* window) const {
    return window && window->property(kKeepAboveProperty).toBool();
}

void QtWindowSystem::setContentAspect(QWidget* window, std::optional<QSizeF> aspect) {
    if (!window)
        return;
    // An invalid value removes the property, which contentAspect then reports as no aspect.
    window->setProperty(kAspectProperty, aspect ? QVariant(*aspect) : QVariant());
    if (x11_) {
        window->removeEventFilter(x11_);
        window->installEventFilter(x11_);
    }
    // Takes effect at once if the native window exists; otherwise the filter applies it after the
    // show.
    reapplyAspect(window);
}

std::optional<QSizeF> QtWindowSystem::contentAspect(const QWidget* window) const {
    const QVariant value = window ? window->property(kAspectProperty) : QVariant();
    if (!value.isValid())
        return std::nullopt;
    return value.toSizeF();
}

void QtWindowSystem::reapplyAspect(QWidget* window) const {
    const xcb_window_t id = nativeWindow(window);
    if (!x11_ || !id)
        return;
    // Only windows that have (or had) an aspect: a round trip per move otherwise.
    const auto wanted = contentAspect(window);
    // The applied mark lets one more pass through after an aspect is dropped, to take the hint off
    // the window. That pass sets the mark to false, so later moves return here.
    if (!wanted && !window->property("corvanelAspectApplied").toBool())
        return;
    window->setProperty("corvanelAspectApplied", wanted.has_value());
    xcb_size_hints_t hints{};
    // Writing the hints replaces the whole property, so the present ones are read first to keep
    // the minimum and maximum sizes Qt put there.
    xcb_icccm_get_wm_normal_hints_reply(x11_->connection, xcb_icccm_get_wm_normal_hints(x11_->connection, id), &hints,
                                        nullptr);
    const auto aspect = contentAspect(window);
    if (aspect && aspect->width() >= 1 && aspect->height() >= 1) {
        // Sides are rounded to whole numbers: 1920 by 1080 stays exact, while 1.6 by 1 would
        // become 2 to 1. The cap keeps the value within 32 bits.
        const auto w = int32_t(std::lround(std::min(aspect->width(), 1.0e6)));
        const auto h = int32_t(std::lround(std::min(aspect->height(), 1.0e6)));
        // Giving the same ratio as minimum and maximum fixes the shape.
        xcb_icccm_size_hints_set_aspect(&hints, w, h, w, h);
    } else {
        // Also reached when either side is below 1, so such an aspect removes the constraint.
        hints.flags &= ~uint32_t(XCB_ICCCM_SIZE_HINT_P_ASPECT);
    }
    xcb_icccm_set_wm_normal_hints(x11_->connection, id, &hints);
    xcb_flush(x11_->connection);
}

bool QtWindowSystem::hasCompositor() const {
    if (!x11_)
        return false;
    // A compositing manager announces itself by owning a selection named after the screen, here
    // _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11_->screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x11_->connection, xcb_intern_atom(x11_->connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(x11_->connection, xcb_get_selection_owner(x11_->connection, selection), nullptr);
    // A failed request gives a null reply, which counts as no compositor; freeing null does
    // nothing.
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

bool QtWindowSystem::supportsWindowPlacement() const {
    // Without an X11 connection the answer depends on the platform name alone: false for wayland,
    // true for others such as offscreen.
    return x11_ != nullptr || QGuiApplication::platformName() != QLatin1String("wayland");
}

}  // namespace corvanel
