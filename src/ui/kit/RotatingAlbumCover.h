#pragma once

#include "platform/dispatch/Clock.h"
#include "ui/kit/DiscRotation.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <optional>

namespace corvanel {

// The cover as a disc turning once a minute clockwise while playing and
// standing still at its angle when paused; it resumes from there. Without a
// cover, or with bytes that are no picture, a disc tinted with the accent at
// 20 %. The cover is decoded once per picture through the shared decoder at
// the disc's pixel size, made circular once, and drawn rotated. A frame comes
// only when the rim has moved a device pixel since the last one painted, and
// only while a cover turns in a window on screen; the plain disc looks the
// same at every angle and is never redrawn for turning.
class RotatingAlbumCover : public QWidget {
    Q_OBJECT
public:
    explicit RotatingAlbumCover(double size, QWidget* parent = nullptr);

    void setArtworkData(const std::optional<QByteArray>& data);
    void setPlaying(bool playing);
    bool isPlaying() const { return playing_; }
    const DiscRotation& rotation() const { return rotation_; }
    bool hasCover() const { return !disc_.isNull(); }
    // A redraw of the turning cover is scheduled.
    bool isTicking() const { return wakeScheduled_; }
    int paintCount() const { return paintCount_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool turnsVisibly() const;
    void syncTicking();
    void scheduleNextFrame();
    void makeDisc(const QImage& image);
    double sideLength() const;

    double size_;
    std::optional<QString> key_;
    std::optional<QByteArray> data_;
    QImage decoded_;
    QPixmap disc_;
    QImage placeholder_;  // the disc without a cover, at device pixels
    QImage turned_;       // the cover's disc at `turnedAngle_`, at device pixels
    double turnedAngle_ = 0.0;
    qint64 turnedFrom_ = 0;  // the disc it was turned from
    QColor placeholderColor_;
    DiscRotation rotation_;
    bool playing_ = false;
    TimerHandle wake_;
    bool wakeScheduled_ = false;
    double paintedAngle_ = 0.0;
    int paintCount_ = 0;
};

}  // namespace corvanel
