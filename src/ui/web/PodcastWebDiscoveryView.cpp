/*
 * Builds the shared body of a podcast directory screen: the web page on top, and below it a bar
 * with the subscription error, the screen's own rows and the toolbar. A screen calls openPage()
 * first, adds its rows to barLayout(), then ends with closeBar(). refreshSubscriptionState() needs
 * both calls done, since it writes to the error row and the toolbar without null checks. What the
 * page posts or changes comes back through the virtual receive() and pageChanged().
 */
#include "ui/web/PodcastWebDiscoveryView.h"

#include "ui/kit/ButtonSpinner.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/web/WebDiscoveryToolbar.h"
#include "ui/web/WebPaneInterface.h"
#include "ui/web/WebPaneLibrary.h"
#include "web/PodcastSubscriptionModel.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanel {

PodcastWebDiscoveryView::PodcastWebDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model,
                                                 OnSubscribe onSubscribe, QWidget* parent)
    : QWidget(parent), context_(context), model_(model), onSubscribe_(std::move(onSubscribe)) {}

// Does nothing when the screen has already closed its page, as pane_ is null by then.
PodcastWebDiscoveryView::~PodcastWebDiscoveryView() { closePage(); }

void PodcastWebDiscoveryView::closePage() {
    if (pane_)
        delete pane_->widget();
    pane_ = nullptr;
}

bool PodcastWebDiscoveryView::openPage(MakePane makePane, WebPaneConfig config) {
    if (!makePane)
        makePane = [](const WebPaneConfig& config, QWidget* parent) {
            return WebPaneLibrary::makePane(config, parent);
        };
    // The pointer turns null only once the QWidget base is being destroyed, after the screen's own
    // members are gone. It stops late callbacks, but not ones during the screen's destructor,
    // which is why closePage() has to come first there.
    QPointer<PodcastWebDiscoveryView> self(this);
    config.onMessage = [self](const QString& handler, const QString& body, const QString& originHost) {
        if (self)
            self->receive(handler, body, originHost);
    };
    config.onChanged = [self] {
        if (self)
            self->pageChanged();
    };
    // The text lookup holds its own copy of the context, so unlike the two callbacks above it
    // needs no living view.
    const AppContext context = context_;
    config.text = [context](const QString& key) { return context.text(key); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pane_ = makePane(config, this);
    // The bar is not built yet, so the error row and the toolbar stay null. keptIfOpened() deletes
    // a view in this state, because its pane() is null.
    if (!pane_)
        return false;
    layout->addWidget(pane_->widget(), 1);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("discoveryBar"));
    barLayout_ = new QVBoxLayout(bar_);
    barLayout_->setContentsMargins(10, 5, 10, 5);
    barLayout_->setSpacing(6);
    // The warning symbol on the leading side of the red message.
    errorBox_ = new QWidget(bar_);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    auto* errorLayout = new QHBoxLayout(errorBox_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    const QFont font = ThemeTokens::systemFont(11);
    errorSymbol_ = new QLabel(errorBox_);
    errorSymbol_->setObjectName(QStringLiteral("errorSymbol"));
    // The symbol is as wide as the font's ascent and its label as tall as a text line: with an
    // ascent of 10 and a height of 13, a 10 by 10 picture sits centred in a 10 by 13 label. With
    // the top alignment it stays beside the first line when the message wraps.
    const int side = QFontMetrics(font).ascent();
    errorSymbol_->setFixedSize(side, QFontMetrics(font).height());
    errorSymbol_->setAlignment(Qt::AlignCenter);
    errorSymbol_->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"), QSize(side, side),
                                                ThemeTokens::error(), devicePixelRatioF()));
    errorLayout->addWidget(errorSymbol_, 0, Qt::AlignTop);
    errorRow_ = new QLabel(errorBox_);
    errorRow_->setObjectName(QStringLiteral("errorRow"));
    errorRow_->setTextFormat(Qt::PlainText);
    errorRow_->setWordWrap(true);
    errorRow_->setFont(font);
    QPalette red = errorRow_->palette();
    red.setColor(QPalette::WindowText, ThemeTokens::error());
    errorRow_->setPalette(red);
    errorLayout->addWidget(errorRow_, 1);
    barLayout_->addWidget(errorBox_);
    return true;
}

WebDiscoveryToolbar* PodcastWebDiscoveryView::closeBar() {
    toolbar_ = new WebDiscoveryToolbar(context_, bar_);
    // The bar's layout already has the 10 and 5 pixel margins; the toolbar's own would double
    // them.
    toolbar_->layout()->setContentsMargins(0, 0, 0, 0);
    barLayout_->addWidget(toolbar_);
    layout()->addWidget(bar_);
    // Reads pane_ at each click, so the buttons do nothing once closePage() has cleared it.
    toolbar_->steer([this] { return pane_; });
    return toolbar_;
}

QPushButton* PodcastWebDiscoveryView::makeSubscribeButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(SymbolIcons::icon(QStringLiteral("dot.radiowaves.left.and.right"),
                                      AppContext::color(context_.theme.accentHex)));
    button->setDefault(true);
    // Only the latest button's spinner is remembered; after a second call, showSpinner() would no
    // longer reach the first button.
    spinner_ = new ButtonSpinner(button);
    return button;
}

void PodcastWebDiscoveryView::showSpinner(bool spinning) {
    if (spinner_)
        spinner_->setSpinning(spinning);
}

bool PodcastWebDiscoveryView::isShowingSpinner() const { return spinner_ && spinner_->isSpinning(); }

void PodcastWebDiscoveryView::setSecondaryText(QLabel* label) const {
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, AppContext::color(context_.theme.secondaryTextHex));
    label->setPalette(secondary);
}

void PodcastWebDiscoveryView::refreshSubscriptionState(const std::optional<QString>& token) {
    // No error means no value, which hides the whole box with its symbol. Reload is off while a
    // subscription runs.
    const auto error = model_.errorMessage(token);
    errorRow_->setText(error.value_or(QString()));
    errorBox_->setVisible(error.has_value());
    toolbar_->update(pane_, !model_.isSubscribing());
}

void PodcastWebDiscoveryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides its widgets too; the subscription and its
    // error stay until the user leaves the screen.
    if (!event->spontaneous())
        model_.cancelSubscription();
}

}  // namespace corvanel
