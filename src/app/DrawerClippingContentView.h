#pragma once

#include <QPointer>
#include <QWidget>

namespace corvanel {

// The main window's content view: its one child is anchored at the top and
// is max(contentHeight, own height) high, so while the window is lower than
// the content the content keeps its height and its lower part is cut off.
// The drawer animation grows and shrinks the window around it.
class DrawerClippingContentView : public QWidget {
    Q_OBJECT
public:
    explicit DrawerClippingContentView(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    double contentHeight() const { return contentHeight_; }
    // Lays the child out again when the value changes.
    void setContentHeight(double height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();
    QPointer<QWidget> content_;
    double contentHeight_ = 0;
};

}  // namespace corvanel
