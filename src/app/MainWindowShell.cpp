#include "app/MainWindowShell.h"

#include "app/MacExternalMediaPlaybackCoordinator.h"
#include "app/SectionHosts.h"
#include "app/ViewFactories.h"
#include "app/WindowGeometry.h"
#include "app/WindowManager.h"
#include "app/WindowResizeHandles.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace corvanel {

MainWindowShell::MainWindowShell(const AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    playerArea_ = ViewFactories::makePlayerArea(context);
    playerArea_->setParent(this);
    playerArea_->setFixedHeight(int(WindowGeometry::kPlayerHeight));
    layout->addWidget(playerArea_);
    layout->addStretch(1);
    resizeHandle_ = new WindowBottomResizeHandle(this);
    resizeHandle_->setOnHeightChanged([this](double height) {
        if (context_.windowManager)
            context_.windowManager->updateDrawerHeight(height);
    });
    layout->addWidget(resizeHandle_);
    if (context.windowManager)
        connect(context.windowManager, &WindowManager::drawerSectionChanged, this, &MainWindowShell::rebuildDrawer);
    rebuildDrawer();
}

void MainWindowShell::rebuildDrawer() {
    const auto section = context_.windowManager ? context_.windowManager->drawerSection() : std::nullopt;
    if (drawerHost_ && section == drawerHost_->section())
        return;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (drawerHost_) {
        layout->removeWidget(drawerHost_);
        drawerHost_->deleteLater();
        drawerHost_ = nullptr;
    }
    // The stretch sits at index 1 while no drawer is shown.
    if (QLayoutItem* item = layout->itemAt(1); item && item->spacerItem())
        delete layout->takeAt(1);
    if (section) {
        drawerHost_ = new LibraryDrawerHost(*section, context_, this);
        layout->insertWidget(1, drawerHost_, 1);
    } else {
        layout->insertStretch(1, 1);
    }
    resizeHandle_->setVisible(section.has_value());
}

void MainWindowShell::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppContext::color(context_.theme.playerBackgroundHex));
}

void MainWindowShell::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls())
        return;
    const auto urls = MacExternalMediaPlaybackCoordinator::supportedMediaURLs(event->mimeData()->urls());
    if (urls.isEmpty())
        return;
    isMediaDropTargeted_ = true;
    event->acceptProposedAction();
}

void MainWindowShell::dragLeaveEvent(QDragLeaveEvent*) { isMediaDropTargeted_ = false; }

void MainWindowShell::dropEvent(QDropEvent* event) {
    isMediaDropTargeted_ = false;
    const auto urls = MacExternalMediaPlaybackCoordinator::supportedMediaURLs(event->mimeData()->urls());
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    MacExternalMediaPlaybackCoordinator::shared().handleOpenedURLsDetached(urls);
}

}  // namespace corvanel
