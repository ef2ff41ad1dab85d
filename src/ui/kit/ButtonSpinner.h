#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class QAbstractButton;

namespace corvanel {

// A small indeterminate spinner shown as a button's icon: twelve ticks in the
// button's text colour, turning on the frame clock only while the button is on
// screen. Stopping gives the button back the icon it had before. Main thread.
class ButtonSpinner : public QObject {
public:
    static constexpr double kRate = 12;  // steps per second
    static constexpr int kSize = 14;

    explicit ButtonSpinner(QAbstractButton* button);
    ~ButtonSpinner() override;

    void setSpinning(bool spinning);
    bool isSpinning() const { return frames_ != 0; }
    // One frame: the lit tick at `step` (0...11), the older ones fading.
    static QIcon frame(const QColor& color, int step, qreal devicePixelRatio);

private:
    QPointer<QAbstractButton> button_;
    QIcon restingIcon_;
    int frames_ = 0;  // the frame subscription
    int step_ = -1;
};

}  // namespace corvanel
