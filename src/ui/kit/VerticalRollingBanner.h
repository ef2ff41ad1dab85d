#pragma once

#include "ui/kit/RollingBannerState.h"

#include <QColor>
#include <QFont>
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

    Configuration configuration_;
    RollingBannerState state_;
    bool appeared_ = false;
    std::function<void(const QString&)> onTap_;
    int frameId_ = 0;
};

}  // namespace corvanel
