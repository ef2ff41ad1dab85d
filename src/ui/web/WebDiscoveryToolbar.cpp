/*
 * Draws the row of buttons and keeps it apart from the page it controls. Clicks are turned into
 * the toolbar's signals, and steer() ties those signals to whichever page its callback returns at
 * that moment. The toolbar does not watch the page, so its owner has to call update() after each
 * change for the buttons to match.
 */
#include "ui/web/WebDiscoveryToolbar.h"

#include "ui/kit/SymbolIcons.h"
#include "ui/web/WebDiscoveryOpener.h"
#include "ui/web/WebPaneInterface.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace corvanel {

WebDiscoveryToolbar::WebDiscoveryToolbar(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("webToolbar"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(10, 5, 10, 5);
    layout_->setSpacing(2);
    back_ = makeButton(QStringLiteral("chevron.backward"), QStringLiteral("ios.podcast.browser.back"),
                       QStringLiteral("back"));
    forward_ = makeButton(QStringLiteral("chevron.forward"), QStringLiteral("ios.podcast.browser.forward"),
                          QStringLiteral("forward"));
    layout_->addWidget(back_);
    layout_->addWidget(forward_);
    // Pushes open and reload to the trailing edge.
    layout_->addStretch(1);
    open_ = makeButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("ios.browser.openInSafari"), QStringLiteral("open"));
    reload_ = makeButton(QStringLiteral("arrow.clockwise"), QStringLiteral("ios.podcast.browser.reload"),
                         QStringLiteral("reload"));
    layout_->addWidget(open_);
    layout_->addWidget(reload_);
    connect(back_, &QToolButton::clicked, this, &WebDiscoveryToolbar::backRequested);
    connect(forward_, &QToolButton::clicked, this, &WebDiscoveryToolbar::forwardRequested);
    connect(open_, &QToolButton::clicked, this, &WebDiscoveryToolbar::openRequested);
    connect(reload_, &QToolButton::clicked, this, &WebDiscoveryToolbar::reloadRequested);
    // Everything starts disabled until the owner reports a page.
    update(nullptr, false);
}

QToolButton* WebDiscoveryToolbar::makeButton(const QString& symbol, const QString& key, const QString& name) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(18, 18));
    button->setIcon(SymbolIcons::icon(symbol, AppContext::color(context_.theme.accentHex)));
    // The buttons show only a symbol, so the same text serves as tooltip and as the name for
    // screen readers.
    const QString title = context_.text(key);
    button->setToolTip(title);
    button->setAccessibleName(title);
    return button;
}

void WebDiscoveryToolbar::addItem(QWidget* item) {
    // The place of open_ is looked up each time, so items keep the order they were added in. At
    // first back, forward, the spacer and open are at 0, 1, 2 and 3; the first item goes in at 3
    // and moves open to 4, where the second one lands.
    layout_->insertWidget(layout_->indexOf(open_), item);
}

// Hides QWidget::update(), so a repaint of the toolbar has to be asked for as QWidget::update().
void WebDiscoveryToolbar::update(const WebPane* pane, bool canReload) {
    back_->setEnabled(pane && pane->canGoBack());
    forward_->setEnabled(pane && pane->canGoForward());
    open_->setEnabled(pane && webDiscoveryHTTPURL(pane->url()).has_value());
    reload_->setEnabled(pane && canReload);
}

// To be called once per toolbar: each call adds connections, so after a second one every click
// would act twice.
void WebDiscoveryToolbar::steer(std::function<WebPane*()> pane) {
    // Makes a click handler from a WebPane method. It holds the callback and not a page, so a page
    // that was replaced or deleted in the meantime is not touched.
    const auto step = [pane](void (WebPane::*action)()) {
        return [pane, action] {
            if (WebPane* current = pane())
                (current->*action)();
        };
    };
    connect(this, &WebDiscoveryToolbar::backRequested, this, step(&WebPane::goBack));
    connect(this, &WebDiscoveryToolbar::forwardRequested, this, step(&WebPane::goForward));
    connect(this, &WebDiscoveryToolbar::reloadRequested, this, step(&WebPane::reload));
    connect(this, &WebDiscoveryToolbar::openRequested, this, [pane] {
        WebPane* current = pane();
        if (!current)
            return;
        // Checked again at the click, as the page may have moved to another address since the last
        // update().
        if (const auto url = webDiscoveryHTTPURL(current->url()))
            WebDiscoveryOpener::shared().open(*url);
    });
}

}  // namespace corvanel
