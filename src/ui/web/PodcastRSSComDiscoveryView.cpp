#include "ui/web/PodcastRSSComDiscoveryView.h"

#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/web/WebDiscoveryOpener.h"
#include "ui/web/WebDiscoveryToolbar.h"
#include "ui/web/WebPaneInterface.h"
#include "ui/web/WebPaneLibrary.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WebDiscoveryPageScripts.h"
#include "web/WebScriptMessage.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanel {

PodcastRSSComDiscoveryView* PodcastRSSComDiscoveryView::make(const AppContext& context, PodcastSubscriptionModel& model,
                                                             OnSubscribe onSubscribe, MakePane makePane,
                                                             QWidget* parent) {
    auto* view = new PodcastRSSComDiscoveryView(context, model, std::move(onSubscribe), std::move(makePane), parent);
    if (!view->pane_) {
        delete view;
        return nullptr;
    }
    return view;
}

PodcastRSSComDiscoveryView::PodcastRSSComDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model,
                                                       OnSubscribe onSubscribe, MakePane makePane, QWidget* parent)
    : QWidget(parent), context_(context), model_(model), onSubscribe_(std::move(onSubscribe)) {
    setObjectName(QStringLiteral("rssComDiscovery"));
    if (!makePane)
        makePane = [](const WebPaneConfig& config, QWidget* parent) { return WebPaneLibrary::makePane(config, parent); };

    WebPaneConfig config;
    config.objectName = QStringLiteral("rssComPage");
    config.startURL = podcastRSSComStartURL();
    config.swipeScript = webDiscoverySwipeGestureScript();
    config.pageScript = podcastRSSComFeedScript();
    config.handlerNames = {QString::fromLatin1(kPodcastFeedHandler)};
    config.acceptNavigation = [](const QUrl& url, WebNavigationType, bool) {
        return !PodcastRSSComNavigationDecider::isBlocked(url.isEmpty() ? std::nullopt : std::optional<QUrl>(url));
    };
    QPointer<PodcastRSSComDiscoveryView> self(this);
    config.onMessage = [self](const QString& handler, const QString& body, const QString& originHost) {
        if (self)
            self->receive(handler, body, originHost);
    };
    config.onChanged = [self] {
        if (self)
            self->refresh();
    };
    config.text = [context](const QString& key) { return context.text(key); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pane_ = makePane(config, this);
    if (!pane_)
        return;
    layout->addWidget(pane_->widget(), 1);

    auto* barWidget = new QWidget(this);
    barWidget->setObjectName(QStringLiteral("discoveryBar"));
    auto* barLayout = new QVBoxLayout(barWidget);
    barLayout->setContentsMargins(10, 5, 10, 5);
    barLayout->setSpacing(6);
    errorRow_ = new QLabel(barWidget);
    errorRow_->setObjectName(QStringLiteral("errorRow"));
    errorRow_->setTextFormat(Qt::PlainText);
    errorRow_->setWordWrap(true);
    errorRow_->setFont(ThemeTokens::systemFont(11));
    QPalette red = errorRow_->palette();
    red.setColor(QPalette::WindowText, ThemeTokens::error());
    errorRow_->setPalette(red);
    barLayout->addWidget(errorRow_);

    detected_ = new QWidget(barWidget);
    detected_->setObjectName(QStringLiteral("detectedFeed"));
    auto* detected = new QVBoxLayout(detected_);
    detected->setContentsMargins(0, 0, 0, 0);
    detected->setSpacing(4);
    auto* caption = new QLabel(context_.text(QStringLiteral("ios.podcast.detectedFeed")), detected_);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(ThemeTokens::systemFont(10, QFont::DemiBold));
    detected->addWidget(caption);
    feedLabel_ = new QLabel(detected_);
    feedLabel_->setObjectName(QStringLiteral("feedURL"));
    feedLabel_->setTextFormat(Qt::PlainText);
    feedLabel_->setFont(ThemeTokens::systemFont(9.5));
    QPalette secondary = feedLabel_->palette();
    secondary.setColor(QPalette::WindowText, AppContext::color(context_.theme.secondaryTextHex));
    feedLabel_->setPalette(secondary);
    detected->addWidget(feedLabel_);
    subscribeButton_ = new QPushButton(detected_);
    subscribeButton_->setObjectName(QStringLiteral("subscribeButton"));
    subscribeButton_->setIcon(SymbolIcons::icon(QStringLiteral("dot.radiowaves.left.and.right"),
                                                AppContext::color(context_.theme.accentHex)));
    subscribeButton_->setDefault(true);
    detected->addWidget(subscribeButton_);
    barLayout->addWidget(detected_);

    toolbar_ = new WebDiscoveryToolbar(context_, barWidget);
    toolbar_->layout()->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(toolbar_);
    layout->addWidget(barWidget);

    connect(subscribeButton_, &QPushButton::clicked, this, [this] {
        const auto& feed = candidates_.feedURL();
        if (feed && onSubscribe_)
            onSubscribe_(*feed, feed->toString(QUrl::FullyEncoded));
    });
    connect(toolbar_, &WebDiscoveryToolbar::backRequested, this, [this] { pane_->goBack(); });
    connect(toolbar_, &WebDiscoveryToolbar::forwardRequested, this, [this] { pane_->goForward(); });
    connect(toolbar_, &WebDiscoveryToolbar::reloadRequested, this, [this] { pane_->reload(); });
    connect(toolbar_, &WebDiscoveryToolbar::openRequested, this, [this] {
        if (const auto url = webDiscoveryHTTPURL(pane_->url()))
            WebDiscoveryOpener::shared().open(*url);
    });
    connect(&candidates_, &PodcastRSSFeedCandidateStore::feedURLChanged, this, &PodcastRSSComDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::isSubscribingChanged, this, &PodcastRSSComDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::errorChanged, this, &PodcastRSSComDiscoveryView::refresh);
    refresh();
}

PodcastRSSComDiscoveryView::~PodcastRSSComDiscoveryView() {
    if (pane_)
        delete pane_->widget();
    pane_ = nullptr;
}

std::optional<QString> PodcastRSSComDiscoveryView::detectedFeedURLString() const {
    const auto& feed = candidates_.feedURL();
    return feed ? std::optional<QString>(feed->toString(QUrl::FullyEncoded)) : std::nullopt;
}

void PodcastRSSComDiscoveryView::receive(const QString& handler, const QString& body, const QString& originHost) {
    const auto message =
        WebScriptMessage::decode(handler, body, {QString::fromLatin1(kPodcastFeedHandler)}, true, originHost);
    // Every report replaces the candidate, an unusable one with nothing.
    candidates_.setFeedURL(message ? PodcastRSSScriptMessageHandler::acceptedFeedURL(message->body, message->isMainFrame,
                                                                                     message->originHost)
                                   : std::nullopt);
}

void PodcastRSSComDiscoveryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides its widgets too; the subscription and its
    // error stay until the user leaves the screen.
    if (!event->spontaneous())
        model_.cancelSubscription();
}

void PodcastRSSComDiscoveryView::refresh() {
    if (!pane_ || !errorRow_)
        return;
    const auto token = detectedFeedURLString();
    const auto error = model_.errorMessage(token);
    errorRow_->setText(error.value_or(QString()));
    errorRow_->setVisible(error.has_value());
    const bool showsFeed = token.has_value() && !pane_->isLoading();
    detected_->setVisible(showsFeed);
    feedLabel_->setText(token.value_or(QString()));
    subscribeButton_->setEnabled(!model_.isSubscribing());
    subscribeButton_->setText(context_.text(model_.isSubscribing() ? QStringLiteral("common.loading")
                                                                   : QStringLiteral("common.subscribePodcast")));
    toolbar_->update(pane_, !model_.isSubscribing());
}

}  // namespace corvanel
