/*
 * Builds the frame around a library section, either in a window of its own or in the main window's
 * drawer. Both hosts stack a SectionHeader, a divider line and the content made by ViewFactories,
 * and hand all three the same context, adapted to their presentation. Header buttons change
 * nothing themselves: they call the WindowManager. The detached host also adapts to full screen
 * and to the transparent lyrics setting, and updateChrome is the one place where header, divider,
 * translucency and resize overlay are decided together.
 */
#include "app/SectionHosts.h"

#include "app/WindowManager.h"
#include "app/WindowPinController.h"
#include "app/WindowResizeHandles.h"
#include "model/SettingsManager.h"
#include "ui/kit/NonDraggableWindowArea.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowSystem.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace corvanel {
namespace {
// A plain QFrame has no frame style and draws nothing, so the line becomes visible only through
// the automatic fill with the palette's Window colour.
QFrame* makeDivider(const AppContext& context, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, AppContext::color(context.theme.surfaceHex));
    line->setPalette(p);
    return line;
}
}  // namespace

// Lays out the title on the left and the buttons on the right. The host decides the set: a
// detached window gets pin (pinnable sections only), back to drawer (not for lyrics) and close;
// the drawer gets detach and collapse.
SectionHeader::SectionHeader(Host host, LibrarySection section, const AppContext& context, QWidget* parent)
    : QWidget(parent), host_(host), section_(section), context_(context) {
    setFixedHeight(host == Host::detached ? 26 : 24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // The title as the tables write it, drawn in small capitals: the font
    // turns the lower-case letters into small capitals, scripts without case
    // stay as they are.
    auto* title = new QLabel(context.text(LibrarySections::titleKey(section)), this);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    font.setCapitalization(QFont::SmallCaps);
    title->setFont(font);
    QPalette p = title->palette();
    // A light accent on a light theme's ground is darkened until it reads as small text does (4.5:1).
    p.setColor(QPalette::WindowText, readableOn(AppContext::color(context.theme.accentHex),
                                                AppContext::color(context.theme.backgroundHex), 4.5));
    title->setPalette(p);
    row->addWidget(title);
    row->addStretch(1);
    // Must exist, with its layout, before the first addButton call, which uses both without a
    // check.
    buttons_ = new NonDraggableWindowArea(this);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    row->addWidget(buttons_);

    // Null when the context has no manager or one of another class. The buttons are made all the
    // same, and each handler checks the pointer and then does nothing.
    WindowManager* manager = qobject_cast<WindowManager*>(context.windowManager);
    if (host == Host::detached) {
        if (LibrarySections::isPinnable(section)) {
            QToolButton* pin = addButton(QStringLiteral("pin"), QStringLiteral("pin"), QStringLiteral("lyric.contextMenu.pin"));
            // Asks for the opposite of the state shown. The icon is not touched here: it follows
            // when the pin controller's signals reach refreshPin.
            connect(pin, &QToolButton::clicked, this, [this, manager, section] {
                if (!manager)
                    return;
                manager->pinController().setSectionPinned(section, !isPinShownPinned());
            });
            if (manager) {
                connect(&manager->pinController(), &WindowPinController::pinnedSectionsChanged, this,
                        &SectionHeader::refreshPin);
                // The lyrics window also floats with the main window's pin.
                connect(&manager->pinController(), &WindowPinController::isMainWindowPinnedChanged, this,
                        &SectionHeader::refreshPin);
            }
            // addButton gave the pin an upright icon and the "pin" help text; this first call
            // replaces them with the tilt and text of the current state.
            refreshPin();
        }
        if (section != LibrarySection::lyrics) {
            QToolButton* back = addButton(QStringLiteral("backToDrawer"), QStringLiteral("arrow.down.right.and.arrow.up.left"),
                                          QStringLiteral("menubar.view.collapseDrawer"));
            // Ignored when the section no longer has a detached window. Otherwise the window is
            // closed first and the section then goes to the drawer. The lambda holds manager and
            // section by value and not the header, so the second call reads nothing from the
            // window just closed.
            connect(back, &QToolButton::clicked, this, [manager, section] {
                if (!manager || !manager->detachedWindow(section))
                    return;
                manager->closeDetachedSection(section);
                manager->toggleDrawerSection(section);
            });
        }
        QToolButton* close = addButton(QStringLiteral("close"), QStringLiteral("xmark"), QStringLiteral("common.close"));
        connect(close, &QToolButton::clicked, this, [manager, section] {
            if (manager)
                manager->closeDetachedSection(section);
        });
    } else {
        QToolButton* detach = addButton(QStringLiteral("detach"), QStringLiteral("macwindow.on.rectangle"),
                                        QStringLiteral("menubar.view.detachSection"));
        connect(detach, &QToolButton::clicked, this, [manager] {
            if (manager)
                manager->detachCurrentDrawerSection();
        });
        QToolButton* collapse = addButton(QStringLiteral("collapse"), QStringLiteral("chevron.down"),
                                          QStringLiteral("menubar.view.collapseDrawer"));
        connect(collapse, &QToolButton::clicked, this, [manager] {
            // An empty optional names no section to show, which is how the drawer is asked to
            // collapse.
            if (manager)
                manager->toggleDrawerSection(std::nullopt);
        });
    }
}

// Makes one icon button and appends it to the button row, so the order of the calls is the order
// on screen, mirrored in right-to-left layouts. The object name is the key by which button() finds
// it again. The icon carries no text, so the help text also serves as the accessible name.
QToolButton* SectionHeader::addButton(const QString& objectName, const QString& symbol, const QString& helpKey) {
    auto* button = new QToolButton(buttons_);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(10, 10));
    button->setFixedSize(16, 16);
    button->setIcon(SymbolIcons::icon(symbol, AppContext::color(context_.theme.secondaryTextHex)));
    button->setToolTip(context_.text(helpKey));
    button->setAccessibleName(context_.text(helpKey));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    buttons_->layout()->addWidget(button);
    return button;
}

// Null when this header has no such button, for example "pin" on a drawer header.
QToolButton* SectionHeader::button(const QString& objectName) const {
    return buttons_->findChild<QToolButton*>(objectName);
}

bool SectionHeader::isPinShownPinned() const {
    // Shown pinned exactly while the window floats: for the lyrics window that
    // is its own pin or the main window's.
    const auto* manager = qobject_cast<const WindowManager*>(context_.windowManager);
    return manager && manager->pinController().windowLevel(section_) == WindowPinController::kFloatingLevel;
}

void SectionHeader::refreshPin() {
    QToolButton* pin = button(QStringLiteral("pin"));
    // Headers without a pin button end here. Without a window manager there is no state to read,
    // and the icon from addButton stays.
    if (!pin || !context_.windowManager)
        return;
    const bool pinned = isPinShownPinned();
    const QString symbol = pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin");
    // Tilted 45 degrees when pinned, lying at 90 when not.
    QImage image = SymbolIcons::image(symbol, QSize(20, 20), AppContext::color(context_.theme.secondaryTextHex), 2.0);
    // The rotated image grows to hold its corners: at 45 degrees a square becomes about 1.41 times
    // as wide, at 90 it keeps its size. The button's fixed icon size limits what is drawn.
    image = image.transformed(QTransform().rotate(pinned ? 45 : 90), Qt::SmoothTransformation);
    pin->setIcon(QIcon(QPixmap::fromImage(image)));
    const QString help = context_.text(pinned ? QStringLiteral("lyric.contextMenu.unpin") : QStringLiteral("lyric.contextMenu.pin"));
    pin->setToolTip(help);
    pin->setAccessibleName(help);
    // Also kept as a property, so the state can be read from the button without comparing icons.
    pin->setProperty("pinned", pinned);
}

// Children receive context_, the copy adapted to the detached presentation, and not the caller's
// context. The presentation is applied to the host before any child is made.
DetachedSectionWindowHost::DetachedSectionWindowHost(LibrarySection section, const AppContext& context, QWidget* parent)
    : QWidget(parent), section_(section), context_(context.presentedAs(LibrarySectionPresentation::detachedWindow(section))) {
    LibrarySectionPresentation::detachedWindow(section).applyTo(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new SectionHeader(SectionHeader::Host::detached, section, context_, this);
    stack->addWidget(header_);
    QFrame* divider = makeDivider(context_, this);
    // updateChrome finds the divider by this name; changing it in one place only would leave the
    // line visible in full screen.
    divider->setObjectName(QStringLiteral("sectionDivider"));
    stack->addWidget(divider);
    content_ = ViewFactories::makeSectionContent(section, context_);
    // The factory is given no parent, so the host takes ownership here and the content ends with
    // it.
    content_->setParent(this);
    stack->addWidget(content_, 1);
    if (section == LibrarySection::radioTV || section == LibrarySection::podcast) {
        bottomHandle_ = new WindowBottomResizeHandle(this);
        stack->addWidget(bottomHandle_);
    }
    if (section == LibrarySection::lyrics && context_.settings)
        connect(context_.settings, &SettingsManager::lyricWindowTransparentChanged, this, [this] {
            // updateChrome sets the attribute that paintEvent reads, so the repaint is requested
            // after it. With the host as the connection's context, the settings stop calling once
            // the window is gone.
            updateChrome();
            update();
        });
    // Comes last because it runs updateChrome, which uses header_ unchecked and looks for the
    // divider among the children.
    refreshFullScreen();
}

namespace {
// The transparent lyric window shows only its lines: no fill, header or divider.
// Without a compositor nothing shows through: it stays opaque rather than black.
bool isTransparentLyrics(LibrarySection section, const AppContext& context) {
    // All three conditions are needed. With the setting on but no compositor the answer is false,
    // so header, divider and background fill all stay.
    return section == LibrarySection::lyrics && context.settings && context.settings->lyricWindowTransparent() &&
           WindowSystem::shared().hasCompositor();
}
}  // namespace

void DetachedSectionWindowHost::refreshFullScreen() {
    // Tells about the stage window whichever section this host shows, so updateChrome also checks
    // the section before it hides the header. Read only here: whoever changes full screen has to
    // call this method for the host to notice.
    fullScreen_ = context_.windowManager && context_.windowManager->isStageWindowFullScreen();
    updateChrome();
}

// Can be run any number of times: visibility is set afresh, and the overlay is made or deleted
// only when the need for it changes. A full-screen stage window loses header, divider and overlay;
// a transparent lyrics window outside full screen loses header and divider but keeps the overlay,
// so it can still be resized.
void DetachedSectionWindowHost::updateChrome() {
    // Full screen shows the picture alone with its own auto-hiding controls:
    // a header coming and going with the pointer would push it down and up.
    const bool pictureAlone = section_ == LibrarySection::stage && fullScreen_;
    const bool transparent = isTransparentLyrics(section_, context_);
    header_->setVisible(!pictureAlone && !transparent);
    // Searches direct children only, so a widget of the same name deep inside the content is never
    // taken for the divider.
    if (QWidget* divider = findChild<QWidget*>(QStringLiteral("sectionDivider"), Qt::FindDirectChildrenOnly))
        divider->setVisible(!pictureAlone && !transparent);
    setAttribute(Qt::WA_TranslucentBackground, transparent);
    const bool wantsOverlay = section_ != LibrarySection::equalizer && !fullScreen_;
    if (wantsOverlay && !overlay_) {
        overlay_ = new WindowEdgeResizeOverlay(this);
    } else if (!wantsOverlay && overlay_) {
        // Deleted and not merely hidden, because hasEdgeOverlay() answers from this pointer.
        delete overlay_;
        overlay_ = nullptr;
    }
}

void DetachedSectionWindowHost::paintEvent(QPaintEvent*) {
    // Set by updateChrome exactly while the window is see-through.
    if (testAttribute(Qt::WA_TranslucentBackground))
        return;
    QPainter(this).fillRect(rect(), AppContext::color(context_.theme.backgroundHex));
}

LibraryDrawerHost::LibraryDrawerHost(LibrarySection section, const AppContext& context, QWidget* parent)
    : DrawerSectionHost(parent),
      section_(section),
      context_(context.presentedAs(LibrarySectionPresentation::drawer())) {
    LibrarySectionPresentation::drawer().applyTo(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new SectionHeader(SectionHeader::Host::drawer, section, context_, this);
    stack->addWidget(header_);
    // Needs no object name, unlike the detached host's divider: the drawer never hides it.
    stack->addWidget(makeDivider(context_, this));
    QWidget* content = ViewFactories::makeSectionContent(section, context_);
    content->setParent(this);
    stack->addWidget(content, 1);
    content_ = content;
}

// Moves the keyboard focus into the section and reports whether it could. Content without a focus
// proxy has named no widget to receive keys, so the answer is false and the focus stays where it
// was; otherwise setFocus passes through to the proxy.
bool LibraryDrawerHost::focusContent() {
    if (!content_ || !content_->focusProxy())
        return false;
    content_->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void LibraryDrawerHost::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppContext::color(context_.theme.backgroundHex));
}

}  // namespace corvanel
