#pragma once

#include "ui/kit/RollingBannerState.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QWidget>
#include <functional>

namespace corvanel {

// A one-line text that rolls when it changes: the old text moves up and out
// while the new one comes up from below and fades in. Honours the desktop's
// reduce-motion wish; reports single clicks with the current text.
class VerticalRollingBanner : public QWidget {
    Q_OBJECT
public:
    struct Configuration {
        double animationDuration = 0.3;
        QFont font;
        QColor textColor;
        Qt::Alignment alignment = Qt::AlignLeft;  // leading, centre or trailing
        int lineLimit = 1;
    };

    explicit VerticalRollingBanner(Configuration configuration, QWidget* parent = nullptr);

    void setContent(const QString& text);
    QString content() const { return state_.content(); }
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    void setOnTap(std::function<void(const QString&)> onTap) { onTap_ = std::move(onTap); }
    const RollingBannerState& state() const { return state_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animate();
    // The line `text` as drawn across the banner at full opacity, kept: a
    // banner under an animation (the status under the spectrum ring) is
    // repainted at every frame, and eliding and shaping cost more than the
    // copy.
    const QPixmap& pictureOf(const QString& text);

    struct Picture {
        QString text;
        QPixmap pixmap;
    };
    Picture pictures_[2];  // the shown line and the one rolling out
    // What the pictures were drawn for: size, scale, font, colour, alignment, direction.
    struct PicturesLook {
        QSize size;
        qreal dpr = 0;
        QFont font;
        QColor color;
        int alignment = 0;
        int direction = 0;
        bool operator==(const PicturesLook&) const = default;
    };
    PicturesLook picturesLook_;

    Configuration configuration_;
    RollingBannerState state_;
    bool appeared_ = false;
    std::function<void(const QString&)> onTap_;
    int frameId_ = 0;
};

}  // namespace corvanel
