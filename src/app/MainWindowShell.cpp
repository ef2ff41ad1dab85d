/*
 * Stacks the player area, the strip and the drawer in one vertical layout and swaps the drawer's
 * row when the window manager or the settings signal a section change. Both signals end in
 * rebuildDrawer, which reads the section from the window manager and returns early if it is
 * already shown. Toasts and the drop highlight lie outside the layout, so they are sized on resize
 * and raised again after a swap. event() notes the focus for keyPressEvent, and the drag handlers
 * drive the highlight until a drop hands over its media URLs.
 */
#include "app/MainWindowShell.h"

#include "app/ExternalMediaPlaybackCoordinator.h"
#include "app/SectionHosts.h"
#include "app/WindowGeometry.h"
#include "app/WindowManager.h"
#include "app/WindowResizeHandles.h"
#include "model/SettingsManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ToastView.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/PlayerKeyboardShortcutLayer.h"
#include "ui/player/SectionToggleStrip.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvanel {
namespace {

// The drop highlight: the accent at 8 % over the window and a 2 px accent
// border inside its edge. Lets the pointer through; fades in and out.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dropHighlight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        fade_.setDuration(120);
        fade_.setEasingCurve(QEasingCurve::OutCubic);
        connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toDouble();
            update();
        });
        // A fade-in ends here too, so the widget is hidden only if the last request was to hide
        // it. Stopping a fade midway does not emit finished.
        connect(&fade_, &QVariantAnimation::finished, this, [this] {
            if (!shown_)
                hide();
        });
    }
    void setShown(bool shown) {
        if (shown == shown_)
            return;
        shown_ = shown;
        if (shown) {
            setGeometry(parentWidget()->rect());
            show();
            raise();
        }
        fade_.stop();
        if (!shown && opacity_ <= 0.0) {
            hide();  // it never faded in
            return;
        }
        // A fade starts from the opacity reached so far, so a reversal does not jump: told to hide
        // at 0.4, it runs from 0.4 down to 0.
        fade_.setStartValue(opacity_);
        fade_.setEndValue(shown ? 1.0 : 0.0);
        fade_.start();
    }
    bool isShown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        const QColor accent = palette().color(QPalette::Highlight);  // the desktop's accent
        p.fillRect(rect(), withOpacity(accent, 0.08));
        QPen pen(accent, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path: inset by 1 px, the 2 px line covers the outermost 2 px and
        // none of it is clipped.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QVariantAnimation fade_;
    double opacity_ = 0.0;
    bool shown_ = false;
};

// An empty optional equals neither value, so no drawer means no handle.
bool hasResizeHandle(std::optional<LibrarySection> section) {
    return section == LibrarySection::radioTV || section == LibrarySection::podcast;
}

}  // namespace

MainWindowShell::MainWindowShell(const AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    playerArea_ = ViewFactories::makePlayerArea(context);
    playerArea_->setParent(this);
    playerArea_->setFixedHeight(int(WindowGeometry::kPlayerAreaHeight));
    layout->addWidget(playerArea_);
    shortcuts_ = new PlayerKeyboardShortcutLayer(this, context.player, context.settings, context.windowManager);
    strip_ = new SectionToggleStrip(context, 0.55, this);
    layout->addWidget(strip_);
    // This is row 2, which rebuildDrawer replaces; the handle added later stays below it.
    layout->addStretch(1);
    resizeHandle_ = new WindowBottomResizeHandle(this);
    resizeHandle_->setMinimumWindowHeight(kResizableDrawerMinimumWindowHeight);
    resizeHandle_->setOnHeightChanged([this](double height) {
        if (auto* windows = qobject_cast<WindowManager*>(context_.windowManager))
            windows->drawer().updateDrawerHeight(height);
    });
    resizeHandle_->hide();
    layout->addWidget(resizeHandle_, 0, Qt::AlignHCenter);
    toasts_ = new ToastContainerView(this);
    dropOverlay_ = new DropHighlight(this);
    if (context.windowManager)
        connect(context.windowManager, &WindowManager::drawerSectionChanged, this, &MainWindowShell::rebuildDrawer);
    // The preferences may write the stored section directly.
    if (context.settings)
        connect(context.settings, &SettingsManager::libraryDrawerSectionChanged, this, &MainWindowShell::rebuildDrawer);
    // Called last, because it uses the layout rows, the handle, the toasts and the highlight made
    // above.
    rebuildDrawer();
}

// On the first call with no section there is no host to compare, so the stretch is simply replaced
// by a new one.
void MainWindowShell::rebuildDrawer() {
    const auto section = context_.windowManager ? context_.windowManager->drawerSection() : std::nullopt;
    if (drawerHost_ && section == drawerHost_->section())
        return;
    // Once an old host is removed, the handle moves up into row 2. It is no spacer, so the check
    // before takeAt leaves it alone and only a stretch is deleted.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    constexpr int kDrawerRow = 2;  // below the player area and the strip
    if (drawerHost_) {
        layout->removeWidget(drawerHost_);
        // Hidden first: the section sees itself leave (the study section ends
        // companion mode), as it does when its own window closes.
        drawerHost_->hide();
        // Deleted later, so a call still running inside the old host keeps its object. The pointer
        // is cleared now because the host lives on until then.
        drawerHost_->deleteLater();
        drawerHost_ = nullptr;
    }
    // The stretch sits in the drawer's row while no drawer is shown.
    if (QLayoutItem* item = layout->itemAt(kDrawerRow); item && item->spacerItem())
        delete layout->takeAt(kDrawerRow);
    if (section) {
        drawerHost_ = new LibraryDrawerHost(*section, context_, this);
        layout->insertWidget(kDrawerRow, drawerHost_, 1);
    } else {
        layout->insertStretch(kDrawerRow, 1);
    }
    resizeHandle_->setVisible(hasResizeHandle(section));
    // A new host is stacked above its older siblings. The highlight is raised last and so covers
    // the toasts.
    toasts_->raise();
    dropOverlay_->raise();
}

bool MainWindowShell::event(QEvent* event) {
    // A key on its way up from the focus: a standard widget that uses it
    // keeps it from the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        keyFocus_ = QApplication::focusWidget();
        auto* key = static_cast<QKeyEvent*>(event);
        if (PlayerKeyboardShortcutLayer::focusKeepsKey(QApplication::focusWidget(), *key)) {
            // Accepting the override makes Qt deliver the key as a normal press instead of firing
            // a shortcut.
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void MainWindowShell::keyPressEvent(QKeyEvent* event) {
    const bool aimedAtFocus = keyFocus_ && keyFocus_ == QApplication::focusWidget();
    // Cleared so that the note serves one press only.
    keyFocus_ = nullptr;
    if (aimedAtFocus && PlayerKeyboardShortcutLayer::pressFocusedButton(*event))
        return;
    QWidget::keyPressEvent(event);
}

void MainWindowShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    toasts_->setGeometry(rect());
    toasts_->raise();
    dropOverlay_->setGeometry(rect());
    dropOverlay_->raise();
}

void MainWindowShell::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ThemeTokens::current().background);
}

void MainWindowShell::setDropTargeted(bool targeted) {
    isMediaDropTargeted_ = targeted;
    static_cast<DropHighlight*>(dropOverlay_)->setShown(targeted);
}

void MainWindowShell::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls())
        return;
    // Any drag of files highlights the window; only supported files are taken on drop.
    setDropTargeted(true);
    // Without acceptance here Qt sends no move or drop events for this drag.
    event->acceptProposedAction();
}

void MainWindowShell::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindowShell::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void MainWindowShell::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight must be ended here, also for a
    // drop that is refused.
    setDropTargeted(false);
    const auto urls = ExternalMediaPlaybackCoordinator::supportedMediaURLs(event->mimeData()->urls());
    if (urls.isEmpty()) {
        event->ignore();  // refused, silently
        return;
    }
    event->acceptProposedAction();
    ExternalMediaPlaybackCoordinator::shared().handleOpenedURLsDetached(urls);
}

}  // namespace corvanel
