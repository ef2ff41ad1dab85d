#pragma once

#include "ui/kit/LibrarySection.h"

#include <QWidget>

namespace corvanel {

// A library section's content in the main window's drawer, as the player's
// keyboard shortcuts find it. The shell's drawer host implements it.
class DrawerSectionHost : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual LibrarySection section() const = 0;
    // Gives the keyboard to the content when it names where that goes (its
    // focus proxy); false when it names nothing.
    virtual bool focusContent() = 0;
};

}  // namespace corvanel
