#pragma once

#include <QAbstractButton>
#include <functional>

namespace corvanel {

class GlowButtonModifier;

// "Import Music" with a folder symbol, in the accent, without a bezel:
// brighter while hovered (with a soft glow), darker and drawn at 0.95 for
// 0.1 s after a click. The action runs at once on every click.
class ImportMusicButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImportMusicButton(std::function<void()> action, QWidget* parent = nullptr);
    ~ImportMusicButton() override;

    bool isPressedLook() const { return pressedLook_; }
    bool isHoveredLook() const { return underMouse(); }
    // The scale the label is drawn at now.
    double drawnScale() const;
    QColor contentColor() const;
    QSize sizeHint() const override;
    const GlowButtonModifier& glow() const { return *glow_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> action_;
    GlowButtonModifier* glow_;
    bool pressedLook_ = false;
};

}  // namespace corvanel
