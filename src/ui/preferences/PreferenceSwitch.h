#pragma once

#include <QAbstractButton>

namespace corvanel {

// The on/off switch of a setting row: a capsule track in the accent colour
// while on, a knob at the end. Space and clicks toggle it; its accessible
// name is the row's title.
class PreferenceSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PreferenceSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanel
