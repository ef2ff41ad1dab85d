/*
 * Shows a podcast site in a web pane and offers the feed that the page announces. The page script
 * reports through one message handler, receive puts the accepted address, or nothing, into the
 * candidate store, and the store's signal leads to refresh. Unlike a view that probes addresses,
 * this one takes the announced feed as it comes. The feed's encoded address also serves as the
 * token that links a subscription to its state in the bar.
 */
#include "ui/web/PodcastRSSComDiscoveryView.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/web/WebPaneInterface.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WebDiscoveryPageScripts.h"
#include "web/WebScriptMessage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanel {

PodcastRSSComDiscoveryView* PodcastRSSComDiscoveryView::make(const AppContext& context, PodcastSubscriptionModel& model,
                                                             OnSubscribe onSubscribe, MakePane makePane,
                                                             QWidget* parent) {
    return keptIfOpened(
        new PodcastRSSComDiscoveryView(context, model, std::move(onSubscribe), std::move(makePane), parent));
}

PodcastRSSComDiscoveryView::PodcastRSSComDiscoveryView(const AppContext& context, PodcastSubscriptionModel& model,
                                                       OnSubscribe onSubscribe, MakePane makePane, QWidget* parent)
    : PodcastWebDiscoveryView(context, model, std::move(onSubscribe), parent) {
    setObjectName(QStringLiteral("rssComDiscovery"));
    WebPaneConfig config;
    config.objectName = QStringLiteral("rssComPage");
    config.startURL = podcastRSSComStartURL();
    config.swipeScript = webDiscoverySwipeGestureScript();
    config.pageScript = podcastRSSComFeedScript();
    config.handlerNames = {QString::fromLatin1(kPodcastFeedHandler)};
    // The answer depends on the address alone, so nothing is captured and the callback may outlive
    // the view. An empty address is passed on as no address.
    config.acceptNavigation = [](const QUrl& url, WebNavigationType, bool) {
        return !PodcastRSSComNavigationDecider::isBlocked(url.isEmpty() ? std::nullopt : std::optional<QUrl>(url));
    };
    // Stopping here leaves the block's widgets null, so refresh must not get past its guard.
    if (!openPage(std::move(makePane), std::move(config)))
        return;

    // Caption, address and button share one parent widget, so that a single setVisible shows or
    // hides them together.
    detected_ = new QWidget(barLayout()->parentWidget());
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
    setSecondaryText(feedLabel_);
    detected->addWidget(feedLabel_);
    subscribeButton_ = makeSubscribeButton(QStringLiteral("subscribeButton"), detected_);
    detected->addWidget(subscribeButton_);
    barLayout()->addWidget(detected_);
    closeBar();

    connect(subscribeButton_, &QPushButton::clicked, this, [this] {
        // The feed is read at the click, not when connecting, so the button acts on the latest
        // report. The token has the same encoding as detectedFeedURLString, which refresh uses to
        // look up the subscription state.
        const auto& feed = candidates_.feedURL();
        if (feed && onSubscribe_)
            onSubscribe_(*feed, feed->toString(QUrl::FullyEncoded));
    });
    // Connected after the widgets are built, since refresh writes to them; the call below draws
    // the first state.
    connect(&candidates_, &PodcastRSSFeedCandidateStore::feedURLChanged, this, &PodcastRSSComDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::isSubscribingChanged, this, &PodcastRSSComDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::errorChanged, this, &PodcastRSSComDiscoveryView::refresh);
    refresh();
}

// Closed here, while the candidate store that receive writes to still exists.
PodcastRSSComDiscoveryView::~PodcastRSSComDiscoveryView() { closePage(); }

std::optional<QString> PodcastRSSComDiscoveryView::detectedFeedURLString() const {
    const auto& feed = candidates_.feedURL();
    return feed ? std::optional<QString>(feed->toString(QUrl::FullyEncoded)) : std::nullopt;
}

void PodcastRSSComDiscoveryView::receive(const QString& handler, const QString& body, const QString& originHost) {
    // decode admits only the feed handler's messages; acceptedFeedURL then judges the body, the
    // frame and the origin.
    const auto message =
        WebScriptMessage::decode(handler, body, {QString::fromLatin1(kPodcastFeedHandler)}, true, originHost);
    // Every report replaces the candidate, an unusable one with nothing.
    candidates_.setFeedURL(message ? PodcastRSSScriptMessageHandler::acceptedFeedURL(message->body, message->isMainFrame,
                                                                                     message->originHost)
                                   : std::nullopt);
}

void PodcastRSSComDiscoveryView::refresh() {
    // Keeps out calls made before the page is open and the bar is finished.
    if (!pane() || !toolbar())
        return;
    const auto token = detectedFeedURLString();
    refreshSubscriptionState(token);
    // During a load the block is hidden but the candidate is kept, so it can reappear when loading
    // ends without a new report.
    const bool showsFeed = token.has_value() && !pane()->isLoading();
    detected_->setVisible(showsFeed);
    feedLabel_->setText(token.value_or(QString()));
    const bool subscribing = model_.isSubscribing();
    subscribeButton_->setEnabled(!subscribing);
    // While subscribing the button holds only the spinner; its name still says why.
    showSpinner(subscribing);
    subscribeButton_->setText(subscribing ? QString() : context_.text(QStringLiteral("common.subscribePodcast")));
    // An empty accessible name makes Qt fall back to the button's text, which is set again once
    // subscribing ends.
    subscribeButton_->setAccessibleName(subscribing ? context_.text(QStringLiteral("common.loading")) : QString());
}

}  // namespace corvanel
