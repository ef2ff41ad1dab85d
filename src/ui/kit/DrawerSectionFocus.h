#pragma once

#include "ui/kit/LibrarySection.h"

namespace corvanel {

class WindowControls;

// Gives the keyboard to `section`'s content in the main window's drawer once
// the drawer shows it: at once when it does, else when the drawer next
// changes to it (a switch from another section closes that one first).
// Without this the keys go nowhere when the widget that had them was in the
// section the drawer closed. Main thread.
void focusDrawerSectionOnceShown(WindowControls& windows, LibrarySection section);

}  // namespace corvanel
