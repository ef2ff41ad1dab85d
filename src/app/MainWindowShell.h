#pragma once

#include "app/AppContext.h"
#include "app/SectionHosts.h"

#include <QPointer>
#include <QWidget>

namespace corvanel {

class LibraryDrawerHost;
class WindowBottomResizeHandle;

// The main window's content: the player area (197 px) and, below it, the
// drawer with the stored section. Media files dropped on it are opened and
// played. The player area and the sections come from ViewFactories.
class MainWindowShell : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowShell(const AppContext& context, QWidget* parent = nullptr);

    QWidget* playerArea() const { return playerArea_; }
    LibraryDrawerHost* drawerHost() const { return drawerHost_; }
    bool isMediaDropTargeted() const { return isMediaDropTargeted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildDrawer();
    AppContext context_;
    QWidget* playerArea_ = nullptr;
    QPointer<LibraryDrawerHost> drawerHost_;
    WindowBottomResizeHandle* resizeHandle_ = nullptr;
    bool isMediaDropTargeted_ = false;
};

}  // namespace corvanel
