/*
 * Checks that push buttons leave room around their labels, first by font metrics and then by the
 * pixels really drawn. The pixel check grabs the button twice with different text colours and
 * takes the columns that differ as the label's extent. The button must be visible, and its palette
 * is put back before the pixels are compared.
 */
#include "support/ButtonLabels.h"

#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace corvanel::test {

QList<QPushButton*> visibleButtons(const QWidget* root) {
    QList<QPushButton*> shown;
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->isVisible())
            shown << button;
    return shown;
}

void expectLabelClearOfEdges(QPushButton* button, int clearance) {
    ASSERT_TRUE(button);
    SCOPED_TRACE(button->text().toStdString());
    ASSERT_TRUE(button->isVisible());
    QString label = button->text();
    label.remove(QLatin1Char('&'));  // the mnemonic's mark
    int needed = QFontMetrics(button->font()).horizontalAdvance(label) + 2 * clearance;
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    EXPECT_GE(button->width(), needed);

    const QPalette kept = button->palette();
    const auto drawnIn = [button](QColor ink) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, ink);
        button->setPalette(palette);
        return button->grab().toImage();
    };
    const QImage red = drawnIn(Qt::red);
    const QImage blue = drawnIn(Qt::blue);
    button->setPalette(kept);
    ASSERT_EQ(red.size(), blue.size());
    // Starting values that cross over: if no pixel differs, right stays at -1 and the assertion
    // below stops the check.
    int left = red.width(), right = -1;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            if (red.pixel(x, y) != blue.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0) << "no label drawn";
    // The grab is in device pixels, the clearance in logical ones: at a ratio of 2, column 20 lies
    // 10 from the edge.
    const int scale = int(red.devicePixelRatio());
    EXPECT_GE(left / scale, clearance);
    EXPECT_LT(right / scale, button->width() - clearance);
}

}  // namespace corvanel::test
