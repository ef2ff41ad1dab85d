/*
 * Offers three ways to subscribe to a podcast: two panes made by a replaceable maker and one with
 * a link field. A link takes one of two paths: a playlist address creates an online playlist in a
 * coroutine, and other input goes to the subscription model. Both paths end in `complete`, which
 * clears the field, remembers the new playlist and shows the playlist section. The controls are
 * drawn in `refresh` from the model's state, `importingPlaylist_` and `playlistError_`. The
 * constructor fills in the dependencies that the caller left empty.
 */
#include "ui/player/PodcastDiscoverySection.h"

#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/PlaylistIdentifier.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/HttpSession.h"
#include "platform/net/WebURL.h"
#include "platform/notify/NotificationCenter.h"
#include "podcasts/PodcastLibrary.h"
#include "podcasts/PodcastSubscriptionSourceResolver.h"
#include "ui/kit/ButtonSpinner.h"
#include "ui/kit/DrawerSectionFocus.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "ui/kit/WrappedLines.h"
#include "web/RemotePlaylistRefresher.h"
#include "web/WebSiteOrigins.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanel {
namespace {

// A function-local static exists from its first use, whatever the order of initialization. The
// maker has to be set before a section is built, because the constructor asks for its panes at
// once.
PodcastDiscoverySection::PaneMaker& paneMaker() {
    static PodcastDiscoverySection::PaneMaker maker;
    return maker;
}

QCoro::Task<QUrl> resolveWithResolver(QString input, CancellationToken token) {
    // The resolver lives in this coroutine's frame and so lasts until the awaited task ends. The
    // input is taken by value for the same reason: a reference could dangle after the first
    // suspension.
    PodcastSubscriptionSourceResolver resolver(HttpSession::shared(), WebSiteOrigins::current().sourceHosts());
    QCoro::Task<QUrl> resolving = resolver.resolve(input, token);
    co_return co_await resolving;
}

// Measuring and painting both take the font from here; if they differed, the wrapped lines would
// not fit the space asked for.
QFont errorFont() { return ThemeTokens::systemFont(10.25); }

}  // namespace

PodcastErrorLine::PodcastErrorLine(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout does not ask `heightForWidth`, and a wrapped error would not get
    // the height it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PodcastErrorLine::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    // Another text can need another number of lines, so the layout has to ask for the size again;
    // a repaint alone would keep the old height.
    updateGeometry();
    update();
}

// Breaks the text for the width left beside the symbol, at least 1 px. Height and painting both go
// through here, so they agree on the number of lines.
QStringList PodcastErrorLine::linesFor(int width) const {
    // The last line takes the rest, cut at its tail.
    return wrapLines(text_, errorFont(), std::max(1, width - kSymbolSize - kSpacing), kMaxLines).lines;
}

QStringList PodcastErrorLine::shownLines() const { return linesFor(width()); }

int PodcastErrorLine::heightForWidth(int width) const {
    const QFontMetrics metrics(errorFont());
    // A font with negative leading has a line spacing below its height; taking the larger of the
    // two keeps lines from overlapping.
    const int lineHeight = std::max(metrics.height(), metrics.lineSpacing());
    return std::max(kSymbolSize, int(linesFor(width).size()) * lineHeight);
}

QSize PodcastErrorLine::sizeHint() const {
    // The hint assumes at least 200 px, so that a widget that is still narrow does not ask for the
    // height of a text broken into very short lines.
    const int width = std::max(this->width(), 200);
    return QSize(width, heightForWidth(width));
}

QSize PodcastErrorLine::minimumSizeHint() const { return QSize(kSymbolSize * 4, heightForWidth(width())); }

void PodcastErrorLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor color = ThemeTokens::error();
    const QFontMetricsF metrics(errorFont());
    const double lineHeight = std::max(metrics.height(), metrics.lineSpacing());
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // Centres the symbol on the first line, not on the whole text. If the line is lower than the
    // symbol the result is negative, and the rectangle below starts at 0 instead.
    const double symbolTop = (lineHeight - kSymbolSize) / 2.0;
    const QRectF symbol(rightToLeft ? width() - kSymbolSize : 0, std::max(0.0, symbolTop), kSymbolSize, kSymbolSize);
    p.drawImage(symbol, SymbolIcons::image(symbolName(), QSize(kSymbolSize, kSymbolSize), color, devicePixelRatioF()));
    p.setFont(errorFont());
    p.setPen(color);
    const double textLeft = kSymbolSize + kSpacing;
    const double textWidth = width() - textLeft;
    double top = 0;
    for (const QString& line : shownLines()) {
        const double advance = metrics.horizontalAdvance(line);
        const double x = rightToLeft ? textWidth - advance : textLeft;
        // `drawText` takes the baseline and not the top edge, hence the added ascent.
        p.drawText(QPointF(x, top + (lineHeight - metrics.height()) / 2.0 + metrics.ascent()), line);
        top += lineHeight;
    }
}

PodcastDiscoverySource podcastDiscoverySource(const QString& raw) {
    // A missing or unknown stored text falls back to the first source.
    return fromRawValue<PodcastDiscoverySource>(raw).value_or(PodcastDiscoverySource::applePodcasts);
}

void PodcastDiscoverySection::setPaneMaker(PaneMaker maker) {
    paneMaker() = std::move(maker);
}

PodcastDiscoverySection::PodcastDiscoverySection(const AppContext& context, QWidget* parent)
    : PodcastDiscoverySection(context, Dependencies(), parent) {}

PodcastDiscoverySection::PodcastDiscoverySection(const AppContext& context, Dependencies dependencies, QWidget* parent)
    : QWidget(parent), context_(context), dependencies_(std::move(dependencies)) {
    // Dependencies that were passed in stay as they are. Without a library, the target and the
    // playlist creator may remain empty, so `subscribe` and `subscribeLink` test them before use.
    if (!dependencies_.resolveSource)
        dependencies_.resolveSource = [](QString input, CancellationToken token) {
            return resolveWithResolver(std::move(input), std::move(token));
        };
    if (!dependencies_.target && context_.library) {
        podcasts_ = std::make_unique<PodcastLibrary>(*context_.library, HttpSession::shared());
        ownTarget_ = std::make_unique<PodcastLibrarySubscriptionTarget>(*podcasts_);
        // A raw pointer to the object held by `ownTarget_`, which must therefore stay in place
        // while a subscription can use it.
        dependencies_.target = ownTarget_.get();
    }
    if (!dependencies_.createOnlinePlaylist && context_.library) {
        refresher_ = std::make_unique<RemotePlaylistRefresher>(*context_.library, HttpSession::shared());
        RemotePlaylistRefresher* refresher = refresher_.get();
        dependencies_.createOnlinePlaylist = [refresher](QUrl url) {
            return refresher->createOnlinePlaylist(std::move(url), true);
        };
    }
    if (!dependencies_.showPlaylistSection) {
        WindowControls* windows = context_.windowManager;
        dependencies_.showPlaylistSection = [windows] {
            if (!windows)
                return;
            if (windows->hasDetachedWindow(LibrarySection::playlist)) {
                windows->toggleDrawerSection(LibrarySection::playlist);  // its window comes forward
                return;
            }
            // Shown, not toggled: a playlist section already there stays.
            if (windows->drawerSection() != LibrarySection::playlist)
                windows->toggleDrawerSection(LibrarySection::playlist);
            // The keys go to the new playlist's episodes (Down, Return).
            focusDrawerSectionOnceShown(*windows, LibrarySection::playlist);
        };
    }
    if (!dependencies_.pasteboardText)
        dependencies_.pasteboardText = []() -> std::optional<QString> {
            // No clipboard, no data or no text all give nothing, which tells `paste` to leave the
            // field alone.
            const QClipboard* clipboard = QApplication::clipboard();
            if (!clipboard || !clipboard->mimeData() || !clipboard->mimeData()->hasText())
                return std::nullopt;
            return clipboard->text();
        };
    // Made only now, because `resolveSource` must have its default before the model receives it.
    model_ = std::make_unique<PodcastSubscriptionModel>(dependencies_.resolveSource);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Source switch.
    auto* strip = new QWidget(this);
    strip->setFixedHeight(32);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 0, 12, 0);
    stripLayout->setSpacing(0);
    sources_ = new QButtonGroup(this);
    sources_->setExclusive(true);
    const std::pair<PodcastDiscoverySource, QString> titles[] = {
        {PodcastDiscoverySource::applePodcasts, QStringLiteral("Apple Podcasts")},
        {PodcastDiscoverySource::rssCom, WebSiteOrigins::current().rssComHost()},
        {PodcastDiscoverySource::link, context_.text(QStringLiteral("ios.podcast.sourceLink"))},
    };
    for (const auto& [source, title] : titles) {
        auto* button = new QPushButton(title, strip);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("source.") + rawValue(source));
        button->setAccessibleName(title);
        // The enum's value serves as the button's id and also as the page index in `panes_`.
        sources_->addButton(button, int(source));
        stripLayout->addWidget(button, 1);
    }
    layout->addWidget(strip);

    panes_ = new QStackedWidget(this);
    layout->addWidget(panes_, 1);

    // Link pane.
    linkPane_ = new QWidget(panes_);
    auto* link = new QVBoxLayout(linkPane_);
    link->setContentsMargins(16, 16, 16, 16);
    link->setSpacing(10);
    link->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* caption = new QLabel(context_.text(QStringLiteral("ios.podcast.urlPlaceholder")), linkPane_);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(ThemeTokens::systemFont(10.25));
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, AppContext::color(context_.theme.secondaryTextHex));
    caption->setPalette(captionPalette);
    link->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    linkField_ = new QLineEdit(linkPane_);
    linkField_->setPlaceholderText(QStringLiteral("https://"));
    linkField_->setFont(ThemeTokens::systemFont(12.25));
    linkField_->setAccessibleName(context_.text(QStringLiteral("ios.podcast.urlPlaceholder")));
    row->addWidget(linkField_, 1);
    auto* pasteButton = new QToolButton(linkPane_);
    pasteButton->setObjectName(QStringLiteral("pasteButton"));
    pasteButton->setIcon(SymbolIcons::icon(QStringLiteral("doc.on.clipboard"), AppContext::color(context_.theme.accentHex)));
    pasteButton->setAutoRaise(true);
    pasteButton->setToolTip(context_.text(QStringLiteral("common.paste")));
    pasteButton->setAccessibleName(context_.text(QStringLiteral("common.paste")));
    row->addWidget(pasteButton);
    link->addLayout(row);
    subscribeButton_ = new QPushButton(linkPane_);
    spinner_ = new ButtonSpinner(subscribeButton_);
    subscribeButton_->setObjectName(QStringLiteral("subscribeButton"));
    subscribeButton_->setDefault(true);
    link->addWidget(subscribeButton_);
    errorLine_ = new PodcastErrorLine(linkPane_);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    link->addWidget(errorLine_);
    link->addStretch(1);

    // `paneFor` hands `*model_` and `panes_` to the maker, so both have to exist by this point.
    applePane_ = paneFor(PodcastDiscoverySource::applePodcasts);
    rssComPane_ = paneFor(PodcastDiscoverySource::rssCom);
    // The pages must be added in the order of the enum's values, since `setSource` and `source`
    // convert directly between value and page index.
    panes_->addWidget(applePane_);
    panes_->addWidget(rssComPane_);
    panes_->addWidget(linkPane_);

    connect(linkField_, &QLineEdit::textChanged, this, &PodcastDiscoverySection::refresh);
    connect(linkField_, &QLineEdit::returnPressed, this, &PodcastDiscoverySection::subscribeLink);
    connect(subscribeButton_, &QPushButton::clicked, this, &PodcastDiscoverySection::subscribeLink);
    connect(pasteButton, &QToolButton::clicked, this, &PodcastDiscoverySection::paste);
    connect(model_.get(), &PodcastSubscriptionModel::isSubscribingChanged, this, &PodcastDiscoverySection::refresh);
    connect(model_.get(), &PodcastSubscriptionModel::errorChanged, this, &PodcastDiscoverySection::refresh);
    // `idClicked` comes from user clicks and not from `setChecked`, so the `setChecked` call in
    // `setSource` does not lead back here.
    connect(sources_, &QButtonGroup::idClicked, this, [this](int id) { setSource(PodcastDiscoverySource(id)); });

    const PodcastDiscoverySource stored =
        podcastDiscoverySource(UserDefaults::standard().value(QString::fromLatin1(kSourceKey)).toString());
    // The stored source is applied directly and not through `setSource`, which would write it to
    // the defaults again and cancel a subscription.
    sources_->button(int(stored))->setChecked(true);
    panes_->setCurrentIndex(int(stored));
    // Gives the subscribe button its first text and icon and hides the empty error line.
    refresh();
}

PodcastDiscoverySection::~PodcastDiscoverySection() {
    // Done while the child widgets still exist: a change signalled by the cancel would run
    // `refresh`, which uses them, and Qt deletes the children only after this body.
    if (model_)
        model_->cancelSubscription();
}

QWidget* PodcastDiscoverySection::paneFor(PodcastDiscoverySource source) {
    // Lets a page start a subscription. Its token goes along with the address, so that an error
    // can be matched to that page and kept out of the link pane.
    const SubscribeFromPage subscribeFromPage = [this](const QUrl& url, const std::optional<QString>& token) {
        subscribe(url.toString(QUrl::FullyEncoded), token);
    };
    if (paneMaker())
        if (QWidget* pane = paneMaker()(source, *model_, subscribeFromPage, panes_))
            return pane;
    // Without the web pages the pane says so; the link pane still works.
    auto* note = new QLabel(context_.text(source == PodcastDiscoverySource::applePodcasts
                                              ? QStringLiteral("ios.podcast.discoverApplePodcasts")
                                              : QStringLiteral("ios.podcast.discoverRSSCom")) +
                                QStringLiteral("\n\u2014\n") + context_.text(QStringLiteral("ios.podcast.sourceLink")),
                            panes_);
    note->setObjectName(QStringLiteral("webPaneNote"));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    return note;
}

PodcastDiscoverySource PodcastDiscoverySection::source() const {
    // There is no separate field for the source: the visible page is the state, so the two cannot
    // drift apart.
    return PodcastDiscoverySource(panes_->currentIndex());
}

QWidget* PodcastDiscoverySection::currentPane() const {
    return panes_->currentWidget();
}

void PodcastDiscoverySection::setSource(PodcastDiscoverySource source) {
    // Choosing the source that is already shown must not break off its running subscription; a
    // switch to another one does cancel it.
    if (model_->isSubscribing() && source == this->source())
        return;
    model_->cancelSubscription();
    UserDefaults::standard().setValue(QString::fromLatin1(kSourceKey), rawValue(source));
    sources_->button(int(source))->setChecked(true);
    panes_->setCurrentIndex(int(source));
    refresh();
}

std::optional<QUrl> PodcastDiscoverySection::onlinePlaylistLink(const QString& input) {
    // Strict parsing makes a malformed address an invalid URL instead of quietly correcting it.
    const QUrl url(input.trimmed(), QUrl::StrictMode);
    if (!isWebURL(url))
        return std::nullopt;
    // Only the path is tested, in lower case: /list.M3U8 counts even with a query behind it, while
    // /feed with a query that ends in .m3u does not.
    const QString path = url.path().toLower();
    if (!path.endsWith(QLatin1String(".m3u")) && !path.endsWith(QLatin1String(".m3u8")))
        return std::nullopt;
    return url;
}

void PodcastDiscoverySection::subscribeLink() {
    // Return in the field gets here even while the button is disabled, so a second start has to be
    // stopped here as well.
    if (importingPlaylist_ || model_->isSubscribing())
        return;
    if (const std::optional<QUrl> playlist = onlinePlaylistLink(linkField_->text())) {
        if (dependencies_.createOnlinePlaylist)
            importOnlinePlaylist(*playlist);
        // A playlist address ends here even when there is no playlist creator; it is not tried as
        // a podcast feed.
        return;
    }
    subscribe(linkField_->text(), std::nullopt);
}

// QCoro starts a task at once and lets it run on after the returned object is dropped, so
// `subscribeLink` need not wait for it. The URL is taken by value because the coroutine outlives
// the call.
QCoro::Task<> PodcastDiscoverySection::importOnlinePlaylist(QUrl url) {
    // The section can be deleted during the wait; after it, members are reached only through this
    // guarded pointer, once it has been tested.
    QPointer<PodcastDiscoverySection> self(this);
    model_->cancelSubscription();
    // Set before `refresh`, which then disables the source buttons and shows the loading state,
    // and before the wait, so that `subscribeLink` refuses another start.
    importingPlaylist_ = true;
    playlistError_.reset();
    refresh();
    QCoro::Task<std::optional<QUuid>> creating = dependencies_.createOnlinePlaylist(url);
    const std::optional<QUuid> id = co_await creating;
    if (!self)
        co_return;
    self->importingPlaylist_ = false;
    // Uses the same ending as a subscription, with both counts at 0. A missing id means failure:
    // the field keeps its text and the error line gets a message.
    if (id)
        self->complete({PodcastSubscribeResult::success(0, 0), id});
    else
        self->playlistError_ = self->context_.text(QStringLiteral("ios.podcast.requestFailed"));
    self->refresh();
}

void PodcastDiscoverySection::subscribe(const QString& input, const std::optional<QString>& pageToken) {
    // Without a library and without a target from the caller there is nowhere to subscribe to, so
    // the request is dropped.
    if (!dependencies_.target)
        return;
    QPointer<PodcastDiscoverySection> self(this);
    // The completion may come after this section is gone, so the callback holds a guarded pointer
    // and not `this`.
    model_->subscribe(input, pageToken, *dependencies_.target, [self](const PodcastSubscriptionCompletion& completion) {
        if (self)
            self->complete(completion);
    });
}

void PodcastDiscoverySection::complete(const PodcastSubscriptionCompletion& completion) {
    // Clearing a filled field emits `textChanged`, so `refresh` runs here and the subscribe button
    // follows the empty text.
    linkField_->clear();
    // Subscribed, but only to what came before the feed broke off.
    if (const auto cut = PodcastSubscriptionModel::feedCutMessage(completion.result.cutAfterEpisodes);
        cut && context_.toasts)
        context_.toasts->show(ToastType::warning, *cut, kFeedCutToastSeconds);
    // Stored before the notification and before the section is shown, so that a reader woken by
    // either finds the new selection. Without an id the earlier selection stays.
    if (completion.playlistID)
        UserDefaults::standard().setValue(QStringLiteral("lastSelectedPlaylistID"),
                                          PlaylistIdentifier::custom(*completion.playlistID).storageString());
    NotificationCenter::defaultCenter().post(QStringLiteral("PlaylistDidUpdate"));
    if (dependencies_.showPlaylistSection)
        dependencies_.showPlaylistSection();
}

void PodcastDiscoverySection::paste() {
    playlistError_.reset();
    // Replaces the whole field with the trimmed text. A changed text triggers `refresh` through
    // `textChanged`; with no text on the clipboard the field keeps what it has.
    if (const std::optional<QString> text = dependencies_.pasteboardText())
        linkField_->setText(text->trimmed());
}

void PodcastDiscoverySection::refresh() {
    // A playlist import runs outside the model, so the section is busy when either of the two is.
    const bool subscribing = model_->isSubscribing() || importingPlaylist_;
    for (QAbstractButton* button : sources_->buttons())
        button->setEnabled(!subscribing);
    subscribeButton_->setEnabled(PodcastSubscriptionModel::canSubscribe(linkField_->text(), subscribing));
    const QColor onAccent = ThemeTokens::current().buttonText;
    spinner_->setSpinning(subscribing);
    if (subscribing) {
        subscribeButton_->setText(context_.text(QStringLiteral("common.loading")));
    } else {
        subscribeButton_->setText(context_.text(QStringLiteral("common.subscribePodcast")));
        subscribeButton_->setIcon(SymbolIcons::icon(QStringLiteral("dot.radiowaves.left.and.right"), onAccent));
    }
    // Errors of the web panes carry their page and show there.
    std::optional<QString> error = model_->errorMessage(std::nullopt);
    if (!error)
        error = playlistError_;
    errorLine_->setText(error.value_or(QString()));
    // A hidden widget takes no room in a layout, so the pane keeps no gap when there is no error.
    errorLine_->setVisible(error.has_value());
}

bool PodcastDiscoverySection::isShowingSpinner() const { return spinner_->isSpinning(); }

void PodcastDiscoverySection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimized,
    // and the subscription goes on. A hide by the application itself, such as a closed drawer,
    // cancels it.
    if (!event->spontaneous())
        model_->cancelSubscription();
}

void registerPodcastDiscoverySection() {
    // The lambda captures nothing; it looks for the library in the context given at each call, not
    // at registration.
    ViewFactories::setSectionContent(LibrarySection::podcast, [](const AppContext& context) -> QWidget* {
        if (!context.library)
            return new QWidget;  // the library arrives later; the content is then rebuilt
        return new PodcastDiscoverySection(context);
    });
}

}  // namespace corvanel
