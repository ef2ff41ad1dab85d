#pragma once

#include <QAbstractButton>

namespace corvanel {

// A 32 pt preset circle; the chosen one has a white 3 pt ring, the others a
// faint 1 pt one.
class PreferenceColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PreferenceColorSwatch(const QColor& color, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setMarked(bool marked);
    bool isMarked() const { return marked_; }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    bool marked_ = false;
};

}  // namespace corvanel
