/*
 * Shows a podcast directory in a web pane and offers the feed behind the current page for
 * subscription. Navigation requests, location messages from the page script, pane changes and
 * showing the view feed one page state store. The store yields the page token and the candidate
 * address, which the probe checks while the view is visible. Signals from the store, the probe and
 * the subscription model lead to refresh, which works out the whole bar from the current state.
 * The store and the probe must exist before the page opens, because page callbacks use them.
 */
#include "ui/web/PodcastApplePodcastsDiscoveryView.h"

#include "model/LocalizationManager.h"
#include "model/SupportedLanguage.h"
#include "platform/net/HttpSession.h"
#include "podcasts/PodcastSubscriptionSourceResolver.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/web/WebDiscoveryToolbar.h"
#include "ui/web/WebPaneInterface.h"
#include "web/PodcastApplePodcastsNavigationDecider.h"
#include "web/PodcastApplePodcastsStorefrontOption.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WebDiscoveryPageScripts.h"
#include "web/WebScriptMessage.h"
#include "web/WebSiteOrigins.h"

#include <QAction>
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

// The parameters are taken by value because a coroutine may outlive the caller's objects; its
// frame keeps the copies. The resolver is a local for the same reason: it stays alive across the
// co_await.
QCoro::Task<QUrl> resolveFeed(QUrl candidate, CancellationToken token) {
    PodcastSubscriptionSourceResolver resolver(HttpSession::shared(), WebSiteOrigins::current().sourceHosts());
    QCoro::Task<QUrl> resolving = resolver.resolve(candidate.toString(QUrl::FullyEncoded), token);
    co_return co_await resolving;
}

// Turns an empty address into no address, so that the decider and the store meet a single form of
// "nothing there".
std::optional<QUrl> present(const QUrl& url) {
    return url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
}

}  // namespace

// Maps the state to the bar without touching a widget. All flags start false, so an early return
// means an empty bar. For example, an available feed with a candidate, no loading and no
// subscribing gives the row with an enabled button; with both loading and subscribing true the row
// stays, but the button is disabled and shows loading.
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
    // A failed check does not prove that there is no feed, so the button is offered as for an
    // available one; subscribe then falls back to the candidate address.
    case Kind::checkFailed:
        // A loading page hides the row, except while a subscription runs, whose spinner has to
        // stay visible.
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
    // A constructor cannot return null, so the new object goes through keptIfOpened before the
    // caller gets it.
    return keptIfOpened(
        new PodcastApplePodcastsDiscoveryView(context, model, std::move(onSubscribe), std::move(dependencies), parent));
}

PodcastApplePodcastsDiscoveryView::PodcastApplePodcastsDiscoveryView(const AppContext& context,
                                                                     PodcastSubscriptionModel& model,
                                                                     OnSubscribe onSubscribe, Dependencies dependencies,
                                                                     QWidget* parent)
    : PodcastWebDiscoveryView(context, model, std::move(onSubscribe), parent), dependencies_(std::move(dependencies)) {
    setObjectName(QStringLiteral("applePodcastsDiscovery"));
    // Only empty dependencies are filled in; given ones are kept. This has to come before the
    // probe is made, since the probe receives resolveFeed in its constructor.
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
    // With "auto" the whole preference list takes part, for example de-DE and then en-US; with a
    // fixed app language such as "de" the list holds that one entry.
    const QUrl start = PodcastApplePodcastsStorefrontOption::startURL(
        PodcastApplePodcastsStorefrontOption::storefrontForPreferredLanguages(languages));
    PodcastApplePodcastsPageState initial;
    // Seeding the address lets refresh find the current storefront before the page has reported
    // anything.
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
    // The pane keeps this callback, so it holds a guarded pointer: once the view is gone, self is
    // null and the navigation is refused instead of reaching a dead object.
    QPointer<PodcastApplePodcastsDiscoveryView> self(this);
    config.acceptNavigation = [self](const QUrl& url, WebNavigationType type, bool isMainFrame) {
        return self && self->acceptNavigation(url, type, isMainFrame);
    };
    // On failure the widgets below are never built and storefronts_ stays null, which refresh
    // tests before it touches any of them.
    if (!openPage(dependencies_.makePane, std::move(config)))
        return;

    QWidget* barWidget = barLayout()->parentWidget();
    unavailableRow_ = new QLabel(context_.text(QStringLiteral("ios.podcast.appleFeedUnavailable")), barWidget);
    unavailableRow_->setObjectName(QStringLiteral("unavailableRow"));
    unavailableRow_->setTextFormat(Qt::PlainText);
    unavailableRow_->setWordWrap(true);
    unavailableRow_->setFont(ThemeTokens::systemFont(11));
    setSecondaryText(unavailableRow_);
    barLayout()->addWidget(unavailableRow_);
    // The note and the button are both built once and stay in the layout; refresh only switches
    // their visibility, and bar never asks for both together.
    addButton_ = makeSubscribeButton(QStringLiteral("addButton"), barWidget);
    barLayout()->addWidget(addButton_);
    WebDiscoveryToolbar* tools = closeBar();
    storefronts_ = new QToolButton(tools);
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
        // The storefront is captured by value because option is only a reference within the loop.
        // The pane is looked up at the time of the click.
        connect(action, &QAction::triggered, this, [this, storefront = option.storefront] {
            pane()->load(PodcastApplePodcastsStorefrontOption::startURL(storefront));
        });
    }
    storefronts_->setMenu(menu);
    tools->addItem(storefronts_);

    // Connected once all widgets exist, because refresh writes to them. The direct call at the end
    // draws the starting state, for which no signal has come through these connections.
    connect(addButton_, &QPushButton::clicked, this, &PodcastApplePodcastsDiscoveryView::subscribe);
    connect(store_.get(), &PodcastApplePodcastsPageStateStore::stateChanged, this,
            &PodcastApplePodcastsDiscoveryView::refresh);
    connect(probe_.get(), &PodcastFeedAvailabilityProbe::stateChanged, this, &PodcastApplePodcastsDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::isSubscribingChanged, this, &PodcastApplePodcastsDiscoveryView::refresh);
    connect(&model_, &PodcastSubscriptionModel::errorChanged, this, &PodcastApplePodcastsDiscoveryView::refresh);
    refresh();
}

// Closes the page while the members are still alive; the destructor body runs before they are
// destroyed, and page callbacks reach into the store and the probe.
PodcastApplePodcastsDiscoveryView::~PodcastApplePodcastsDiscoveryView() { closePage(); }

// Empty when the page has no stable identity. This token ties together the availability check, the
// subscription and the state shown for it.
std::optional<QString> PodcastApplePodcastsDiscoveryView::pageToken() const {
    const auto& identity = store_->state().stablePageIdentity;
    return identity ? std::optional<QString>(identity->pageToken()) : std::nullopt;
}

// The update returns what the move means for a running subscription, and navigated acts on it.
void PodcastApplePodcastsDiscoveryView::syncPageState(const std::optional<QUrl>& url) {
    navigated(store_->update([&](PodcastApplePodcastsPageState& state) { return state.updateFromLocation(url); }));
}

// A refused navigation leaves the page state as it was. An allowed one changes it only if the
// decider also supplies a user navigation value for the main frame.
bool PodcastApplePodcastsDiscoveryView::acceptNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame) {
    const auto decision = PodcastApplePodcastsNavigationDecider::decide(present(url), type, isMainFrame);
    if (!decision.allow)
        return false;
    // This tests whether a value is present, not whether it is true: an optional holding false
    // still enters the branch and passes false on to the store.
    if (decision.mainFrameUserNavigation) {
        const bool flag = *decision.mainFrameUserNavigation;
        navigated(store_->update([&](PodcastApplePodcastsPageState& state) { return state.update(url, flag); }));
    }
    return true;
}

// A message passes two gates: decode must accept it for the one location handler, then
// acceptedLocation judges its body, frame and origin. If either yields nothing, the state stays
// unchanged.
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

// Cancels first, so that a subscription the move has ended is stopped before a check for the new
// page begins.
void PodcastApplePodcastsDiscoveryView::navigated(PodcastSubscriptionNavigationBehavior behavior) {
    if (behavior == PodcastSubscriptionNavigationBehavior::cancelSubscription)
        model_.cancelSubscription();
    // An unchanged token means this page was already checked, so moves within it start no second
    // check. A hidden view starts none either; showEvent makes up for it.
    if (pageToken() != checkedToken_ && isVisible())
        refreshAvailability();
}

void PodcastApplePodcastsDiscoveryView::pageChanged() {
    const QUrl url = pane()->url();
    // The address is compared because a pane can change without moving, for example in its loading
    // state. The refresh below runs in either case, since loading also decides what the bar shows.
    if (url != lastURL_) {
        lastURL_ = url;
        syncPageState(present(url));
    }
    refresh();
}

void PodcastApplePodcastsDiscoveryView::refreshAvailability() {
    // Noting the token before the check starts keeps navigated from starting another one for the
    // same page.
    checkedToken_ = pageToken();
    probe_->check(checkedToken_, store_->state().subscriptionCandidate);
}

void PodcastApplePodcastsDiscoveryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up with moves made while hidden. Setting lastURL_ too means that a later pageChanged
    // with the same address does not update the store again.
    lastURL_ = pane()->url();
    store_->update([&](PodcastApplePodcastsPageState& state) { return state.updateFromLocation(present(lastURL_)); });
    // Asked without comparing tokens, so each showing begins a check.
    refreshAvailability();
}

void PodcastApplePodcastsDiscoveryView::hideEvent(QHideEvent* event) {
    PodcastWebDiscoveryView::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and keeps the check and
    // its result. When the application hides the view, both are dropped, and clearing the token
    // marks the page as unchecked.
    if (event->spontaneous())
        return;
    probe_->reset();
    checkedToken_.reset();
}

void PodcastApplePodcastsDiscoveryView::subscribe() {
    const auto& state = store_->state();
    // A feed found by the probe wins over the candidate it was resolved from. In any other state,
    // such as a failed check, the candidate is used, and with no candidate the empty address ends
    // the call below.
    const QUrl url = probe_->state().kind == PodcastFeedAvailability::Kind::available
                         ? probe_->state().feedURL
                         : state.subscriptionCandidate.value_or(QUrl());
    if (url.isEmpty() || !onSubscribe_)
        return;
    onSubscribe_(url, pageToken());
}

void PodcastApplePodcastsDiscoveryView::refresh() {
    // Both are set only during construction, so a call that comes before the page and the menu
    // exist does nothing.
    if (!pane() || !storefronts_)
        return;
    refreshSubscriptionState(pageToken());
    const auto& state = store_->state();
    const Bar shown =
        bar(probe_->state(), state.subscriptionCandidate.has_value(), pane()->isLoading(), model_.isSubscribing());
    unavailableRow_->setVisible(shown.unavailableNote);
    addButton_->setVisible(shown.subscriptionRow);
    addButton_->setEnabled(shown.addEnabled);
    showSpinner(shown.addShowsLoading);
    addButton_->setText(context_.text(shown.addShowsLoading ? QStringLiteral("common.loading")
                                                            : QStringLiteral("ios.podcast.addToKavio")));
    // An address that names no storefront is shown as "us".
    const QString current =
        PodcastApplePodcastsStorefrontOption::currentStorefront(state.currentURL).value_or(QStringLiteral("us"));
    QString title;
    for (QAction* action : storefronts_->menu()->actions()) {
        // The empty title test lets only the first match win: if two entries carried the same
        // storefront, one would be checked and name the button. Every check mark is rewritten
        // because Qt toggles a checkable action by itself on a click. setChecked does not emit
        // triggered, so this loads no page.
        const bool isCurrent = action->data().toString() == current && title.isEmpty();
        action->setChecked(isCurrent);
        if (isCurrent)
            title = action->text();
    }
    storefronts_->setText(title);
    storefronts_->setAccessibleName(title);
}

}  // namespace corvanel
