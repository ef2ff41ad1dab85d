/*
 * Shows one of three widgets in a stack: the notice, the browser area, or a note saying why there
 * is nothing to browse. The page is not made with the view; makeBrowser() creates it when the
 * notice is accepted, or on a show event if the settings say it was accepted before. From then on
 * the page's callbacks drive the view: navigations are allowed, refused or sent to the desktop
 * browser, posted messages are decoded into stations for the playback controller, and changes
 * refresh the toolbar. pane_ is null whenever there is no page, and the code relies on that to
 * tell the two states apart.
 */
#include "ui/web/RadioTVTabView.h"

#include "model/SettingsManager.h"
#include "platform/files/AppPaths.h"
#include "platform/net/HttpSession.h"
#include "player/PlayerManager.h"
#include "player/PlayerState.h"
#include "podcasts/RemoteArtwork.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/web/WebDiscoveryOpener.h"
#include "ui/web/WebDiscoveryToolbar.h"
#include "ui/web/WebPaneLibrary.h"
#include "web/WebDiscoveryPageScripts.h"
#include "web/WebScriptMessage.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvanel {
namespace {

// Shared by all views and created on first use, so setQueueStarter() may be called before any view
// exists.
RadioTVPlaybackController::StartQueue& queueStarter() {
    static RadioTVPlaybackController::StartQueue starter;
    return starter;
}

// The address is taken by value and the inner task is a local, so both live in the coroutine's
// frame while the fetch is suspended and do not depend on the caller's variables.
QCoro::Task<std::optional<QByteArray>> fetchLogo(QUrl url) {
    QCoro::Task<std::optional<QByteArray>> fetching = fetchRemoteArtworkData(std::move(url), HttpSession::shared());
    co_return co_await fetching;
}

}  // namespace

void RadioTVTabView::setQueueStarter(RadioTVPlaybackController::StartQueue starter) {
    queueStarter() = std::move(starter);
}

RadioTVTabView::RadioTVTabView(const AppContext& context, QWidget* parent)
    : RadioTVTabView(context, Dependencies(), parent) {}

RadioTVTabView::RadioTVTabView(const AppContext& context, Dependencies dependencies, QWidget* parent)
    : QWidget(parent), context_(context), dependencies_(std::move(dependencies)) {
    setObjectName(QStringLiteral("radioTVTab"));
    PlayerManager* player = context_.player;
    // The shared starter is looked up when tracks are to be played, not here, so one set after
    // this view was built still takes effect. While none is set, the tracks are dropped.
    if (!dependencies_.startQueue)
        dependencies_.startQueue = [](const RadioTVPlaybackController::TrackList& tracks) {
            if (queueStarter())
                queueStarter()(tracks);
        };
    if (!dependencies_.loadArtwork)
        dependencies_.loadArtwork = [](QUrl url) { return fetchLogo(std::move(url)); };
    // This default and the next capture the player as a plain pointer. It may be null, which gives
    // no track and no republishing, but otherwise it must outlive the view.
    if (!dependencies_.currentTrack)
        dependencies_.currentTrack = [player]() -> std::shared_ptr<Track> {
            return player ? player->currentTrack() : nullptr;
        };
    if (!dependencies_.republish)
        dependencies_.republish = [player] {
            if (player)
                player->state().republishCurrentTrack();
        };
    if (!dependencies_.makePane)
        dependencies_.makePane = [](const WebPaneConfig& config, QWidget* parent) {
            return WebPaneLibrary::makePane(config, parent);
        };
    // Has to follow the defaults above: made any earlier, the controller would be handed empty
    // functions.
    playback_ = std::make_unique<RadioTVPlaybackController>(dependencies_.startQueue, dependencies_.loadArtwork,
                                                             dependencies_.currentTrack, dependencies_.republish);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    // The notice.
    notice_ = new QWidget(stack_);
    auto* notice = new QVBoxLayout(notice_);
    notice->setContentsMargins(28, 0, 28, 24);
    notice->setSpacing(20);
    notice->addStretch(1);
    auto* globe = new QLabel(notice_);
    globe->setPixmap(SymbolIcons::pixmap(QStringLiteral("globe"), QSize(44, 44),
                                         AppContext::color(context_.theme.secondaryTextHex), devicePixelRatioF()));
    globe->setAlignment(Qt::AlignCenter);
    notice->addWidget(globe);
    auto* title = new QLabel(context_.text(QStringLiteral("ios.radioTV.notice.title")), notice_);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(ThemeTokens::systemFont(20, QFont::DemiBold));
    notice->addWidget(title);
    auto* body = new QLabel(context_.text(QStringLiteral("ios.radioTV.notice.body")), notice_);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette secondary = body->palette();
    secondary.setColor(QPalette::WindowText, AppContext::color(context_.theme.secondaryTextHex));
    body->setPalette(secondary);
    notice->addWidget(body);
    agree_ = new QPushButton(context_.text(QStringLiteral("ios.radioTV.notice.agree")), notice_);
    agree_->setObjectName(QStringLiteral("agreeButton"));
    agree_->setMinimumHeight(48);
    agree_->setDefault(true);
    notice->addWidget(agree_);
    stack_->addWidget(notice_);
    connect(agree_, &QPushButton::clicked, this, &RadioTVTabView::acceptNotice);

    // The browser: the page and the toolbar.
    browserArea_ = new QWidget(stack_);
    auto* browser = new QVBoxLayout(browserArea_);
    browser->setContentsMargins(0, 0, 0, 0);
    browser->setSpacing(0);
    toolbar_ = new WebDiscoveryToolbar(context_, browserArea_);
    browser->addWidget(toolbar_);
    stack_->addWidget(browserArea_);

    // In place of both when there is nothing to browse: why.
    unavailable_ = new QLabel(stack_);
    unavailable_->setObjectName(QStringLiteral("webPaneNote"));
    unavailable_->setTextFormat(Qt::PlainText);
    unavailable_->setAlignment(Qt::AlignCenter);
    unavailable_->setWordWrap(true);
    unavailable_->setContentsMargins(28, 24, 28, 24);
    unavailable_->setFont(ThemeTokens::systemFont(12.25));
    unavailable_->setPalette(secondary);
    stack_->addWidget(unavailable_);
    // The toolbar asks for pane_ at each click, so it can be connected before there is a page and
    // keeps working after makeBrowser() replaces one.
    toolbar_->steer([this] { return pane_; });
    // No directory is set up: no notice to agree to, no address to load.
    if (radioTVStartURL().isEmpty())
        showNote(QStringLiteral("ios.radioTV.noDirectory"));
    else
        stack_->setCurrentWidget(notice_);
}

// Takes the key of a text, not the text itself, and brings the note to the front.
void RadioTVTabView::showNote(const QString& key) {
    unavailable_->setText(context_.text(key));
    stack_->setCurrentWidget(unavailable_);
}

RadioTVTabView::~RadioTVTabView() {
    // The page goes first: its callbacks reach into this view.
    if (pane_)
        delete pane_->widget();
    pane_ = nullptr;
}

// The constructor puts up the notice even when it was accepted earlier; the first show event is
// what swaps it for the browser, so a view that is never shown loads no page.
void RadioTVTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restoreBrowserIfAccepted();
}

void RadioTVTabView::restoreBrowserIfAccepted() {
    // Show events repeat, so an existing page must be kept. The second test also covers the note:
    // after a failed attempt it is the current widget, and showing the view again does not try
    // once more.
    if (pane_ || stack_->currentWidget() != notice_)
        return;
    if (context_.settings && context_.settings->radioTVBrowsingNoticeAccepted())
        makeBrowser();
}

void RadioTVTabView::acceptNotice() {
    // Without settings the browser still opens, but the acceptance is not stored, so the next view
    // starts with the notice again.
    if (context_.settings)
        context_.settings->setRadioTVBrowsingNoticeAccepted(true);
    makeBrowser();
}

WebPaneConfig RadioTVTabView::paneConfig() {
    WebPaneConfig config;
    config.objectName = QStringLiteral("radioTVPage");
    config.startURL = radioTVStartURL();
    config.swipeScript = webDiscoverySwipeGestureScript();
    config.pageScript = radioTVCleanupScript();
    config.handlerNames = {QString::fromLatin1(kRadioTVPlaybackHandler)};
    // The profile name is also the last folder of both paths below: a data directory of /d gives
    // /d/WebData/ followed by the name. Changing kProfileName would therefore leave what the site
    // has stored behind in the old folders.
    config.persistentProfileName = QString::fromLatin1(kProfileName);
    config.persistentStoragePath = QDir(AppPaths::dataDir()).filePath(QStringLiteral("WebData/") + config.persistentProfileName);
    config.cachePath = QDir(AppPaths::cacheDir()).filePath(QStringLiteral("WebData/") + config.persistentProfileName);
    QPointer<RadioTVTabView> self(this);
    // Navigation needs an answer, so once the view is gone it is refused; the two callbacks below
    // simply do nothing then.
    config.acceptNavigation = [self](const QUrl& url, WebNavigationType type, bool isMainFrame) {
        return self && self->acceptNavigation(url, type, isMainFrame);
    };
    config.onMessage = [self](const QString& handler, const QString& body, const QString& originHost) {
        if (self)
            self->receive(handler, body, originHost);
    };
    config.onChanged = [self] {
        if (self)
            self->refreshToolbar();
    };
    AppContext context = context_;
    config.text = [context](const QString& key) { return context.text(key); };
    return config;
}

void RadioTVTabView::makeBrowser() {
    // Also serves to start over: the old page is deleted before a new one is made, so two pages
    // never share the browser area and the same storage folders.
    if (pane_) {
        delete pane_->widget();
        pane_ = nullptr;
    }
    if (radioTVStartURL().isEmpty()) {
        showNote(QStringLiteral("ios.radioTV.noDirectory"));
        return;
    }
    pane_ = dependencies_.makePane(paneConfig(), browserArea_);
    // The library's own key names the reason, and the view stays on the note with pane_ null.
    if (!pane_) {
        showNote(WebPaneLibrary::noteKey());
        return;
    }
    // The constructor has already put the toolbar in this layout, so index 0 places the page above
    // it, and the stretch of 1 gives the page the remaining height. The cast holds because the
    // constructor gives browserArea_ a QVBoxLayout.
    static_cast<QVBoxLayout*>(browserArea_->layout())->insertWidget(0, pane_->widget(), 1);
    stack_->setCurrentWidget(browserArea_);
    refreshToolbar();
}

// Returns whether the page itself may load the address. An empty address goes to the decider as no
// address at all.
bool RadioTVTabView::acceptNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame) {
    const RadioTVNavigationDisposition disposition =
        RadioTVNavigationDecider::disposition(url.isEmpty() ? std::nullopt : std::optional<QUrl>(url), type, isMainFrame);
    switch (disposition.kind) {
    case RadioTVNavigationDisposition::Kind::openInSafari:
        // The throttle only decides whether the desktop browser opens. When it says no, the link
        // is dropped rather than queued, and the page is still kept from following it.
        if (openThrottle_.allow())
            WebDiscoveryOpener::shared().open(disposition.url);
        return false;
    case RadioTVNavigationDisposition::Kind::allowInWebView:
        return true;
    case RadioTVNavigationDisposition::Kind::cancel:
        return false;
    }
    // Reached only if the kind is none of the values above; refusing is the default.
    return false;
}

// A message passes two decoders before anything plays: the first is given the playback handler as
// the one expected name, the second turns the body into a station and is also given the origin
// host. A message that fails either is ignored without a word to the page.
void RadioTVTabView::receive(const QString& handler, const QString& body, const QString& originHost) {
    const auto message = WebScriptMessage::decode(handler, body, {QString::fromLatin1(kRadioTVPlaybackHandler)}, true,
                                                  originHost);
    if (!message)
        return;
    if (const auto station = RadioTVStation::decode(message->body, message->isMainFrame, message->originHost))
        play(*station);
}

void RadioTVTabView::play(const RadioTVStation& station) {
    playback_->play(station);
}

void RadioTVTabView::refreshToolbar() {
    // Reload is offered only when a page exists and is not loading.
    toolbar_->update(pane_, pane_ && !pane_->isLoading());
}

}  // namespace corvanel
