/*
 * Moves the keyboard focus into a drawer section, now or after the drawer's next change. The
 * request waits on the section signal and is used up by the first section that opens. The focusing
 * itself is put off to the event loop, where the drawer is looked up among the top-level windows.
 */
#include "ui/kit/DrawerSectionFocus.h"

#include "ui/kit/DrawerSectionHost.h"
#include "ui/kit/WindowControls.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace corvanel {
namespace {

// The first visible drawer with this section takes the focus and ends the search; if there is
// none, nothing happens.
void focusShownDrawer(LibrarySection section) {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (DrawerSectionHost* drawer : top->findChildren<DrawerSectionHost*>())
            if (drawer->section() == section && drawer->isVisible()) {
                drawer->activateWindow();
                drawer->focusContent();
                return;
            }
}

}  // namespace

void focusDrawerSectionOnceShown(WindowControls& windows, LibrarySection section) {
    QPointer<WindowControls> controls(&windows);
    // A drawer just made is shown once the event loop turns.
    if (windows.drawerSection() == section) {
        // With `windows` as context, the timer's call is dropped if that object is destroyed
        // first.
        QTimer::singleShot(0, &windows, [section] { focusShownDrawer(section); });
        return;
    }
    // Shared so that the slot can hold its own connection, which is known only after connect
    // returns, and undo it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&windows, &WindowControls::drawerSectionChanged, &windows,
                                   [controls, section, connection] {
                                       if (!controls)
                                           return;
                                       const auto now = controls->drawerSection();
                                       if (!now)
                                           return;  // closed on the way to the next one
                                       // Disconnected even when another section opened, so an
                                       // outdated request cannot take the focus later.
                                       QObject::disconnect(*connection);
                                       if (*now == section)
                                           QTimer::singleShot(0, controls, [section] { focusShownDrawer(section); });
                                   });
}

}  // namespace corvanel
