#pragma once

#include "model/ToastItem.h"
#include "platform/dispatch/Clock.h"
#include "ui/kit/ToastPresentation.h"

#include <QWidget>

namespace corvanel {

class ToastManager;

// One toast: the type's symbol and the message (plain text, wrapped to at
// most four lines, the card as tall as its lines) on a rounded card in the theme's player background, bordered in the
// type colour. Fades and grows in over 0.3 s when first shown and fades out
// once its duration has passed.
class ToastView : public QWidget {
    Q_OBJECT
public:
    explicit ToastView(const ToastItem& item, QWidget* parent = nullptr);

    const ToastItem& item() const { return item_; }
    double opacityNow() const;
    static QString symbolName(ToastType type);
    static QColor typeColor(ToastType type);
    QSize sizeHint() const override;
    // The message's lines as drawn.
    QStringList messageLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void animate();

    ToastItem item_;
    std::optional<ToastPresentation> presentation_;
    int frameId_ = 0;
    TimerHandle hideTimer_;
};

// The column of every toast the manager holds, oldest first, 10 pt apart,
// centred, with 20 pt below. Transparent to the pointer; hidden while empty.
class ToastContainerView : public QWidget {
    Q_OBJECT
public:
    explicit ToastContainerView(QWidget* parent = nullptr);
    // The toasts of `manager` (a view's own) instead of the shared ones.
    explicit ToastContainerView(ToastManager* manager, QWidget* parent = nullptr);
    QList<ToastView*> toastViews() const;

private:
    void sync();
    ToastManager* manager_;
};

}  // namespace corvanel
