/*
 * Decides when the keyboard focus mark shows, draws it, and brings it to tool buttons. One event
 * filter on the application sees the events of its widgets: when a tool button gains focus from
 * the keyboard, the filter gives it a transparent child that paints the ring, and later focus and
 * resize events find that child again by its object name. Whether a ring shows depends on the
 * window's WA_KeyboardFocusChange attribute, which a mouse press clears here, so painting checks
 * it afresh.
 */
#include "ui/kit/FocusRing.h"

#include "ui/kit/ThemeTokens.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QToolButton>
#include <QWidget>

namespace corvanel::FocusRing {

bool isShown(const QWidget* widget) {
    if (!widget || !widget->hasFocus())
        return false;
    const QWidget* window = widget->window();
    return window && window->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor color(const std::optional<QColor>& ground) {
    const QColor ring = ThemeTokens::current().accentBright;
    return ground ? readableOn(ring, *ground) : ring;
}

void paint(QPainter& painter, const QRectF& bounds, double radius, const std::optional<QColor>& ground) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color(ground), 1.5));
    // Half the 1.5 px pen falls on each side of the path, so the path is inset by 0.75: in a 100
    // px wide rect it runs from 0.75 to 99.25 and the stroke fills 0 to 100 without being clipped.
    painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

namespace {

const char* const kOverlayName = "focusRingOverlay";

class Overlay final : public QWidget {
public:
    explicit Overlay(QWidget* target) : QWidget(target), target_(target) {
        setObjectName(QLatin1String(kOverlayName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The overlay may still be visible after a click ended keyboard navigation; it then paints
        // nothing.
        if (!isShown(target_))
            return;
        QPainter p(this);
        FocusRing::paint(p, rect(), 3.0);
    }

private:
    QWidget* target_;
};

const char* const kFilterName = "focusRingFilter";

class ToolButtonFilter final : public QObject {
public:
    explicit ToolButtonFilter(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(kFilterName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress && watched->isWidgetType()) {
            // A click ends keyboard navigation: the window stops showing rings
            // until Tab is pressed again.
            QWidget* window = static_cast<QWidget*>(watched)->window();
            if (window && window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                window->setAttribute(Qt::WA_KeyboardFocusChange, false);
                if (QWidget* focused = window->focusWidget())
                    focused->update();
            }
            return false;
        }
        if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::Resize)
            return false;
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button)
            return false;
        // The cast relies on the object name: a direct child of a tool button with this name must
        // be an Overlay.
        auto* overlay = static_cast<Overlay*>(
            button->findChild<QWidget*>(QLatin1String(kOverlayName), Qt::FindDirectChildrenOnly));
        if (type == QEvent::FocusOut || (type == QEvent::Resize && !overlay)) {
            if (overlay)
                overlay->hide();
            return false;
        }
        if (!overlay) {
            const auto reason = type == QEvent::FocusIn ? static_cast<QFocusEvent*>(event)->reason() : Qt::OtherFocusReason;
            // Overlays are made on the first keyboard focus, so a button reached only by mouse
            // never gets one.
            if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && !isShown(button))
                return false;
            overlay = new Overlay(button);
        }
        overlay->setGeometry(button->rect());
        overlay->raise();
        // A resize must not bring back the overlay of a button that has lost focus.
        overlay->setVisible(type == QEvent::FocusIn || button->hasFocus());
        overlay->update();
        return false;
    }
};

}  // namespace

void installForToolButtons(QObject* application) {
    // The filter is found by name among the application's children, so a second call installs
    // nothing.
    if (!application || application->findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new ToolButtonFilter(application));
}

}  // namespace corvanel::FocusRing
