#pragma once

#include <QAbstractButton>
#include <QString>

namespace corvanel {

// A button of the video transport bar: a circle with a white symbol (or a
// spinner while loading). Prominent faces are brighter and larger. Only the
// circle takes clicks; Return presses it, Space is left to play/pause.
class VideoRoundButton final : public QAbstractButton {
public:
    // The opacity of a control that cannot act.
    static constexpr double kDimmedOpacity = 0.4;

    VideoRoundButton(int size, bool prominent, QWidget* parent);

    void setSymbol(const QString& name);
    // Tooltip, accessible name and text are the same words.
    void setLabel(const QString& text);
    void setContentOpacity(double opacity);
    void setLoading(bool loading);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintSpinner(QPainter& p, QPointF centre) const;
    void updateSpinnerTimer();

    int size_;
    bool prominent_;
    QString symbol_;
    double opacity_ = 1.0;
    bool loading_ = false;
    int spinnerTimer_ = 0;
    int spinnerStep_ = 0;
};

}  // namespace corvanel
