#pragma once

#include <QProxyStyle>

namespace corvanel {

// The application's widget style: Fusion, with push buttons whose label
// keeps clear of the button's edges in every language, an icon and a label
// laid out in the reading direction, dialog buttons that carry their label
// alone (the same on every desktop), no underlined letters in right-to-left
// text, and combo boxes that draw in their own direction.
class InterfaceStyle final : public QProxyStyle {
public:
    InterfaceStyle();

    // Room between a push button's frame and its label, on each side.
    static constexpr int kLabelPadding = 12;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

}  // namespace corvanel
