/*
 * Sends a widget's composed picture to its own X11 window with plain put-image requests, past Qt's
 * painting. Both an explicit present and a paint event take the same path: check the window,
 * compose into a kept image, send it in bands, flush. What is learnt about the native window is
 * cached and dropped when the window's id changes, so the next frame examines the new window
 * first.
 */
#include "ui/kit/DirectSurface.h"

#include <QEvent>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace corvanel {
namespace {

// Null without a GUI application or when Qt runs on another platform than X11.
xcb_connection_t* x11Connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Whether the server takes our 32-bit little-endian pixels as they are at `depth`.
bool takesOurPixels(xcb_connection_t* connection, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!setup || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    // Depth and storage size differ: a depth of 24 may be stored in 24 or 32 bits, and only the
    // latter matches QImage's four bytes per pixel.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel == 32;
    return false;
}

}  // namespace

// What is known of one native window. `usable` turns true only after every check has passed, so a
// window that failed is remembered as such.
struct DirectSurface::Target {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    uint8_t depth = 0;
    bool usable = false;
};

// The first attribute keeps the ancestors from becoming native along with this widget. Painting on
// screen, together with the null paint engine, keeps Qt's backing store out of the way.
DirectSurface::DirectSurface(Compose compose, QWidget* parent) : QWidget(parent), compose_(std::move(compose)) {
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

DirectSurface::~DirectSurface() { releaseTarget(); }

bool DirectSurface::isAvailable() { return x11Connection() != nullptr; }

// Does nothing harmful without a target, so the destructor, an id change and a new window can all
// call it.
void DirectSurface::releaseTarget() {
    if (target_ && target_->gc && target_->connection) {
        xcb_free_gc(target_->connection, target_->gc);
        xcb_flush(target_->connection);
    }
    target_.reset();
}

bool DirectSurface::prepareTarget() {
    const auto window = xcb_window_t(internalWinId());
    if (!window)
        return false;
    // A refusal is cached too: an unsuitable window is not asked about again at every frame.
    if (target_ && target_->window == window)
        return target_->usable;
    releaseTarget();
    target_ = std::make_unique<Target>();
    target_->window = window;
    target_->connection = x11Connection();
    xcb_connection_t* c = target_->connection;
    if (!c)
        return false;
    // Once per native window: its depth tells the pixel layout.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return false;
    target_->depth = geometry->depth;
    // xcb allocates the reply with malloc and leaves it to the caller to free.
    free(geometry);
    if ((target_->depth != 24 && target_->depth != 32) || !takesOurPixels(c, target_->depth))
        return false;
    target_->gc = xcb_generate_id(c);
    xcb_create_gc(c, target_->gc, window, 0, nullptr);
    target_->usable = true;
    return true;
}

bool DirectSurface::present() {
    if (!isVisible() || width() <= 0 || height() <= 0 || !prepareTarget())
        return false;
    // Logical size times the pixel ratio: 100 x 40 at 1.5 makes a frame of 150 x 60.
    const QSize size = (QSizeF(this->size()) * devicePixelRatioF()).toSize();
    // The image is made anew only when the size changes. It starts uninitialised and later holds
    // the previous frame, so the callback has to fill every pixel.
    if (frame_.size() != size)
        frame_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    compose_(frame_);
    xcb_connection_t* c = target_->connection;
    // Bands of rows that each fit in one request.
    const uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int stride = int(frame_.bytesPerLine());
    // The server counts its limit in 4-byte units: 65535 units less 64 bytes leave 262076, which
    // holds 65 rows of 4000 bytes, so 150 rows go as 65, 65 and 20. At least one row per band
    // keeps the loop moving.
    const int rowsPerBand = std::max(1, int(maxBytes / uint32_t(stride)));
    for (int y = 0; y < frame_.height(); y += rowsPerBand) {
        const int rows = std::min(rowsPerBand, frame_.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target_->window, target_->gc, uint16_t(frame_.width()),
                      uint16_t(rows), 0, int16_t(y), 0, target_->depth, uint32_t(stride * rows),
                      frame_.constScanLine(y));
    }
    // xcb only queues requests; the flush sends them without waiting for a reply.
    xcb_flush(c);
    ++framesPresented_;
    return true;
}

void DirectSurface::paintEvent(QPaintEvent*) { present(); }

bool DirectSurface::event(QEvent* event) {
    // The graphics context and the depth belong to the old window, so both are given up here and
    // made again by the next present.
    if (event->type() == QEvent::WinIdChange)
        releaseTarget();
    return QWidget::event(event);
}

}  // namespace corvanel
