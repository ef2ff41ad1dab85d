#pragma once

#include <QObject>

namespace corvanel {

// Whether an on-screen keyboard covers the bottom of a podcast screen, which
// then hides its bottom bar. Nothing on the desktop sets it; a platform layer
// reporting an on-screen keyboard may. Main thread.
class WebDiscoveryKeyboardVisibility : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isKeyboardVisible READ isKeyboardVisible WRITE setKeyboardVisible NOTIFY keyboardVisibleChanged)
public:
    explicit WebDiscoveryKeyboardVisibility(QObject* parent = nullptr) : QObject(parent) {}
    bool isKeyboardVisible() const { return visible_; }
    void setKeyboardVisible(bool visible) {
        if (visible == visible_)
            return;
        visible_ = visible;
        Q_EMIT keyboardVisibleChanged(visible);
    }

Q_SIGNALS:
    void keyboardVisibleChanged(bool visible);

private:
    bool visible_ = false;
};

}  // namespace corvanel
