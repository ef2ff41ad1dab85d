#pragma once

#include <QList>

class QPushButton;
class QWidget;

namespace corvanel::test {

// The push buttons of `root` a person sees.
QList<QPushButton*> visibleButtons(const QWidget* root);

// The button is wide enough for its label (and icon) with `clearance` on each
// side, and draws the label (the pixels that change with the label's colour)
// at least that far from its left and right edges: no letter touches the
// edge or is cut by it.
void expectLabelClearOfEdges(QPushButton* button, int clearance = 8);

}  // namespace corvanel::test
