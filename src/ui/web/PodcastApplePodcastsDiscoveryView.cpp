#include "ui/web/PodcastApplePodcastsDiscoveryView.h"

#include "model/LocalizationManager.h"
#include "model/SupportedLanguage.h"
#include "platform/net/HttpSession.h"
#include "podcasts/PodcastSubscriptionSourceResolver.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/web/WebDiscoveryOpener.h"
#include "ui/web/WebDiscoveryToolbar.h"
#include "ui/web/WebPaneInterface.h"
#include "ui/web/WebPaneLibrary.h"
#include "web/PodcastApplePodcastsNavigationDecider.h"
#include "web/PodcastApplePodcastsStorefrontOption.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WebDiscoveryPageScripts.h"
#include "web/WebScriptMessage.h"
#include "web/WebSiteOrigins.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanel {
namespace {

QCoro::Task<QUrl> resolveFeed(QUrl candidate, CancellationToken token) {
    PodcastSubscriptionSourceResolver resolver(HttpSession::shared(), WebSiteOrigins::current().sourceHosts());
    QCoro::Task<QUrl> resolving = resolver.resolve(candidate.toString(QUrl::FullyEncoded), token);
    co_return co_await resolving;
}

std::optional<QUrl> present(const QUrl& url) {
    return url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
}

}  // namespace

PodcastApplePodcastsDiscoveryView::Bar PodcastApplePodcastsDiscoveryView::bar(const PodcastFeedAvailability& probe,
                                                                              bool hasCandidate, bool isLoading,
                                                                              bool isSubscribing) {
    Bar bar;
    if (!hasCandidate)
        return bar;
    using Kind = PodcastFeedAvailability::Kind;
    switch (probe.kind) {
    case Kind::idle:
    case Kind::checking:
        return bar;
    case Kind::unavailable:
        bar.unavailableNote = true;
        return bar;
    case Kind::available:
    case Kind::checkFailed:
        if (isLoading && !isSubscribing)
            return bar;
        bar.subscriptionRow = true;
        bar.addEnabled = !isSubscribing;
        bar.addShowsLoading = isSubscribing;
        return bar;
    }
    return bar;
}

PodcastApplePodcastsDiscoveryView* PodcastApplePodcastsDiscoveryView::make(const AppContext& context,
                                                                           PodcastSubscriptionModel& model,
                                                                           OnSubscribe onSubscribe,
                                                                           Dependencies dependencies,
                                                                           QWidget* parent) {
    auto* view = new PodcastApplePodcastsDiscoveryView(context, model, std::move(onSubscribe), std::move(dependencies),
                                                       parent);
    if (!view->pane_) {
        delete view;
        return nullptr;
    }
    return view;
}

PodcastApplePodcastsDiscoveryView::PodcastApplePodcastsDiscoveryView(const AppContext& context,
                                                                     PodcastSubscriptionModel& model,
                                                                     OnSubscribe onSubscribe,
                                                                     Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(model),
      onSubscribe_(std::move(onSubscribe)),
      dependencies_(std::move(dependencies)) {
    setObjectName(QStringLiteral("applePodcastsDiscovery"));
    if (!dependencies_.makePane)
        dependencies_.makePane = [](const WebPaneConfig& config, QWidget* parent) {
            return WebPaneLibrary::makePane(config, parent);
        };
    if (!dependencies_.resolveFeed)
        dependencies_.resolveFeed = [](QUrl url, CancellationToken token) {
            return resolveFeed(std::move(url), std::move(token));
        };
    if (dependencies_.appLanguage.isEmpty())
        dependencies_.appLanguage = rawValue(LocalizationManager::shared().currentLanguage());
    if (dependencies_.preferredLanguages.isEmpty())
        dependencies_.preferredLanguages = QLocale::system().uiLanguages();

    // The start page and the state it begins with.
    const QStringList languages = dependencies_.appLanguage == QLatin1String("auto")
                                      ? dependencies_.preferredLanguages
                                      : QStringList{dependencies_.appLanguage};
    const QUrl start = PodcastApplePodcastsStorefrontOption::startURL(
        PodcastApplePodcastsStorefrontOption::storefrontForPreferredLanguages(languages));
    PodcastApplePodcastsPageState initial;
    initial.currentURL = start;
    initial.stablePageIdentity = PodcastApplePodcastsPageIdentity::fromURL(start);
    store_ = std::make_unique<PodcastApplePodcastsPageStateStore>(initial);
    probe_ = std::make_unique<PodcastFeedAvailabilityProbe>(dependencies_.resolveFeed);

    WebPaneConfig config;
    config.objectName = QStringLiteral("applePodcastsPage");
    config.startURL = start;
    config.swipeScript = webDiscoverySwipeGestureScript();
    config.pageScript = podcastApplePodcastsLocationScript();
    config.handlerNames = {QString::fromLatin1(kApplePodcastsLocationHandler)};
    QPointer<PodcastApplePodcastsDiscoveryView> self(this);
    config.acceptNavigation = [self](const QUrl& url, WebNavigationType type, bool isMainFrame) {
        return self && self->acceptNavigation(url, type, isMainFrame);
    };
    config.onMessage = [self](const QString& handler, const QString& body, const QString& originHost) {
        if (self)
            self->receive(handler, body, originHost);
    };
    config.onChanged = [self] {
        if (self)
            self->paneChanged();
    };
    config.text = [context](const QString& key) { return context.text(key); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pane_ = dependencies_.makePane(config, this);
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
    unavailableRow_ = new QLabel(context_.text(QStringLiteral("ios.podcast.appleFeedUnavailable")), barWidget);
    unavailableRow_->setObjectName(QStringLiteral("unavailableRow"));
    unavailableRow_->setTextFormat(Qt::PlainText);
    unavailableRow_->setWordWrap(true);
    unavailableRow_->setFont(ThemeTokens::systemFont(11));
    QPalette secondary = unavailableRow_->palette();
    secondary.setColor(QPalette::WindowText, AppContext::color(context_.theme.secondaryTextHex));
    unavailableRow_->setPalette(secondary);
    barLayout->addWidget(unavailableRow_);
    addButton_ = new QPushButton(barWidget);
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setIcon(SymbolIcons::icon(QStringLiteral("dot.radiowaves.left.and.right"),
                                          AppContext::color(context_.theme.accentHex)));
    addButton_->setDefault(true);
    barLayout->addWidget(addButton_);
    toolbar_ = new WebDiscoveryToolbar(context_, barWidget);
    toolbar_->layout()->setContentsMargins(0, 0, 0, 0);
    storefronts_ = new QToolButton(toolbar_);
    storefronts_->setObjectName(QStringLiteral("storefrontMenu"));
    storefronts_->setPopupMode(QToolButton::InstantPopup);
    storefronts_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    storefronts_->setAutoRaise(true);
    storefronts_->setIcon(SymbolIcons::icon(QStringLiteral("globe"), AppContext::color(context_.theme.accentHex)));
    auto* menu = new QMenu(storefronts_);
    for (const PodcastApplePodcastsStorefrontOption& option : PodcastApplePodcastsStorefrontOption::all()) {
        QAction* action = menu->addAction(option.displayTitle());
        action->setCheckable(true);
        action->setData(option.storefront);
        connect(action, &QAction::triggered, this, [this, storefront = option.storefront] {
            pane_->load(PodcastApplePodcastsStorefrontOption::startURL(storefront));
        });
    }
    storefronts_->setMenu(menu);
    toolbar_->addItem(storefronts_);
    barLayout->addWidget(toolbar_);
    layout->addWidget(barWidget);

    connect(addButton_, &QPushButton::clicked, this, &PodcastApplePodcastsDiscoveryView::subscribe);
    connect(toolbar_, &WebDiscoveryToolbar::backRequested, this, [this] { pane_->goBack(); });
    connect(toolbar_, &WebDiscoveryToolbar::forwardRequested, this, [this] { pane_->goForward(); });
    connect(toolbar_, &WebDiscoveryToolbar::reloadRequested, this, [this] { pane_->reload(); });
    connect(toolbar_, &WebDiscoveryToolbar::openRequested, this, [this] {
        if (const auto url = webDiscoveryHTTPURL(pane_->url()))
            WebDiscoveryOpener::shared().open(*url);
    });
    connect(store_.get(), &PodcastApplePodcastsPageStateStore::stateChanged, this,
            &PodcastApplePodcastsDiscoveryView::refresh);
    connect(probe_.get(), &PodcastFeedAvailabilityProbe::stateChanged, this, &PodcastApplePodcastsDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::isSubscribingChanged, this, &PodcastApplePodcastsDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::errorChanged, this, &PodcastApplePodcastsDiscoveryView::refresh);
    refresh();
}

PodcastApplePodcastsDiscoveryView::~PodcastApplePodcastsDiscoveryView() {
    if (pane_)
        delete pane_->widget();
    pane_ = nullptr;
}

std::optional<QString> PodcastApplePodcastsDiscoveryView::pageToken() const {
    const auto& identity = store_->state().stablePageIdentity;
    return identity ? std::optional<QString>(identity->pageToken()) : std::nullopt;
}

void PodcastApplePodcastsDiscoveryView::syncPageState(const std::optional<QUrl>& url) {
    navigated(store_->update([&](PodcastApplePodcastsPageState& state) { return state.updateFromLocation(url); }));
}

bool PodcastApplePodcastsDiscoveryView::acceptNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame) {
    const auto decision = PodcastApplePodcastsNavigationDecider::decide(present(url), type, isMainFrame);
    if (!decision.allow)
        return false;
    if (decision.mainFrameUserNavigation) {
        const bool flag = *decision.mainFrameUserNavigation;
        navigated(store_->update([&](PodcastApplePodcastsPageState& state) { return state.update(url, flag); }));
    }
    return true;
}

void PodcastApplePodcastsDiscoveryView::receive(const QString& handler, const QString& body,
                                                const QString& originHost) {
    const auto message = WebScriptMessage::decode(handler, body, {QString::fromLatin1(kApplePodcastsLocationHandler)},
                                                  true, originHost);
    if (!message)
        return;
    if (const auto url = PodcastApplePodcastsNavigationDecider::acceptedLocation(message->body, message->isMainFrame,
                                                                                 message->originHost))
        navigated(store_->update([&](PodcastApplePodcastsPageState& state) { return state.updateFromLocation(*url); }));
}

void PodcastApplePodcastsDiscoveryView::navigated(PodcastSubscriptionNavigationBehavior behavior) {
    if (behavior == PodcastSubscriptionNavigationBehavior::cancelSubscription)
        model_.cancelSubscription();
    if (pageToken() != checkedToken_ && isVisible())
        refreshAvailability();
}

void PodcastApplePodcastsDiscoveryView::paneChanged() {
    const QUrl url = pane_->url();
    if (url != lastURL_) {
        lastURL_ = url;
        syncPageState(present(url));
    }
    refresh();
}

void PodcastApplePodcastsDiscoveryView::refreshAvailability() {
    checkedToken_ = pageToken();
    probe_->check(checkedToken_, store_->state().subscriptionCandidate);
}

void PodcastApplePodcastsDiscoveryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lastURL_ = pane_->url();
    store_->update([&](PodcastApplePodcastsPageState& state) { return state.updateFromLocation(present(lastURL_)); });
    refreshAvailability();
}

void PodcastApplePodcastsDiscoveryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides its widgets too; the subscription and its
    // error stay until the user leaves the screen.
    if (event->spontaneous())
        return;
    model_.cancelSubscription();
    probe_->reset();
    checkedToken_.reset();
}

void PodcastApplePodcastsDiscoveryView::subscribe() {
    const auto& state = store_->state();
    const QUrl url = probe_->state().kind == PodcastFeedAvailability::Kind::available
                         ? probe_->state().feedURL
                         : state.subscriptionCandidate.value_or(QUrl());
    if (url.isEmpty() || !onSubscribe_)
        return;
    onSubscribe_(url, pageToken());
}

void PodcastApplePodcastsDiscoveryView::refresh() {
    if (!pane_ || !errorRow_)
        return;
    const auto error = model_.errorMessage(pageToken());
    errorRow_->setText(error.value_or(QString()));
    errorRow_->setVisible(error.has_value());
    const auto& state = store_->state();
    const Bar shown = bar(probe_->state(), state.subscriptionCandidate.has_value(), pane_->isLoading(),
                          model_.isSubscribing());
    unavailableRow_->setVisible(shown.unavailableNote);
    addButton_->setVisible(shown.subscriptionRow);
    addButton_->setEnabled(shown.addEnabled);
    addButton_->setText(context_.text(shown.addShowsLoading ? QStringLiteral("common.loading")
                                                            : QStringLiteral("ios.podcast.addToKavio")));
    toolbar_->update(pane_, !model_.isSubscribing());
    const QString current =
        PodcastApplePodcastsStorefrontOption::currentStorefront(state.currentURL).value_or(QStringLiteral("us"));
    QString title;
    for (QAction* action : storefronts_->menu()->actions()) {
        const bool isCurrent = action->data().toString() == current && title.isEmpty();
        action->setChecked(isCurrent);
        if (isCurrent)
            title = action->text();
    }
    storefronts_->setText(title);
    storefronts_->setAccessibleName(title);
}

}  // namespace corvanel
