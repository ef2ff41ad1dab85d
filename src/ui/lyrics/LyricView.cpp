/*
 * Builds the lyrics view: a scroller for the lines, or a state panel that tells of a search,
 * missing lyrics or an idle player and offers an import. The constructor wires the signals of the
 * lyrics manager, player and settings; most of them end in refresh, which picks the panel from the
 * present state. Player reports of time, duration, play state and rate go straight to the
 * scroller. The first show starts a lookup, and the menu, button and drops lead to import, export
 * and management. The manager, player, settings and window controls are optional.
 */
#include "ui/lyrics/LyricView.h"

#include "lyrics/LyricsIdentifier.h"
#include "lyrics/LyricsManager.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerTimeline.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "ui/kit/WindowPins.h"
#include "ui/lyrics/LyricDropDelegate.h"
#include "ui/lyrics/LyricExport.h"
#include "ui/lyrics/LyricLayerHostView.h"
#include "ui/lyrics/LyricsManagementView.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace corvanel {

namespace {
const QString kFontSizeKey = QStringLiteral("lyricFontSize");

// Holds the replacement for the built-in management sheet. Being built on first use, it can be set
// without regard to the order of static initialisation.
LyricView::SheetMaker& sheetMaker() {
    static LyricView::SheetMaker maker;
    return maker;
}

QLabel* makeLabel(const QString& text, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps Qt from reading a text as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(ThemeTokens::systemFont(size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}
}  // namespace

// Setting an empty maker brings back the built-in sheet, because openManagement tests whether the
// maker holds a function.
void LyricView::setManagementSheetMaker(SheetMaker maker) {
    sheetMaker() = std::move(maker);
}

// Null arguments fall back to the context's lyrics manager and the standard defaults. The manager
// can still be null after that; the view then has no lyrics and no search to follow, and its lyric
// actions do nothing.
LyricView::LyricView(const AppContext& context, LyricsManager* lyrics, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent),
      context_(context),
      lyrics_(lyrics ? lyrics : context.lyrics),
      defaults_(defaults ? defaults : &UserDefaults::standard()) {
    setObjectName(QStringLiteral("lyricView"));
    setMinimumSize(320, 300);
    setAcceptDrops(true);
    // Needed for transparent mode, where the window behind shows through; in the opaque mode
    // paintEvent fills the background itself.
    setAttribute(Qt::WA_TranslucentBackground);
    // The stored value passes through the same function as a size chosen in setFontSize, so both
    // follow one rule, also when nothing has been stored yet.
    fontSize_ = LyricViewLogic::fontSize(defaults_->doubleValue(kFontSizeKey));

    const ThemeTokens tokens = ThemeTokens::from(context_.theme);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The window's own title bar: drawn only where the view stands alone (a
    // section window's host draws its own header), and never when transparent.
    TitleBarView::Options bar;
    bar.title = QStringLiteral("Kavio");
    bar.showPinButton = true;
    bar.isPinned = isPinned();
    bar.presentation = context_.presentation;
    // Sets this section's own pin only. The resulting state comes back through the WindowPins
    // signals connected below, so a change made elsewhere reaches the button too.
    bar.onPinToggle = [this](bool pinned) {
        if (context_.windowManager)
            context_.windowManager->pinController().setSectionPinned(LibrarySection::lyrics, pinned);
    };
    titleBar_ = new TitleBarView(std::move(bar), this);
    titleBar_->setObjectName(QStringLiteral("lyricTitleBar"));
    outer->addWidget(titleBar_);
    titleDivider_ = new QFrame(this);
    titleDivider_->setObjectName(QStringLiteral("lyricTitleDivider"));
    titleDivider_->setFixedHeight(1);
    titleDivider_->setAutoFillBackground(true);
    {
        QPalette p = titleDivider_->palette();
        p.setColor(QPalette::Window, tokens.surface);
        titleDivider_->setPalette(p);
    }
    outer->addWidget(titleDivider_);
    if (WindowControls* windows = context_.windowManager) {
        WindowPins* pins = &windows->pinController();
        // Both signals read the combined state again: taking away this section's pin while the
        // main window is pinned leaves the button shown as pinned.
        connect(pins, &WindowPins::pinnedSectionsChanged, this, [this] { titleBar_->setPinned(isPinned()); });
        connect(pins, &WindowPins::isMainWindowPinnedChanged, this, [this] { titleBar_->setPinned(isPinned()); });
    }

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("lyricContent"));
    outer->addWidget(content, 1);
    stack_ = new QStackedLayout(content);
    stack_->setContentsMargins(0, 0, 0, 0);
    host_ = new LyricLayerHostView(content);
    host_->setObjectName(QStringLiteral("lyricScroller"));
    host_->setFontSize(fontSize_);
    host_->setHighlightColor(tokens.accentBright);
    stack_->addWidget(host_);

    statePanel_ = new QWidget(content);
    statePanel_->setObjectName(QStringLiteral("lyricStatePanel"));
    auto* column = new QVBoxLayout(statePanel_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    spinner_ = new QProgressBar(statePanel_);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(77, 4);  // 0.8 of the usual indicator
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    symbol_ = new QLabel(statePanel_);
    symbol_->setObjectName(QStringLiteral("lyricNoLyricsSymbol"));
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setPixmap(SymbolIcons::pixmap(QStringLiteral("music.note.list"), QSize(32, 32),
                                           withOpacity(tokens.secondaryText, 0.5), devicePixelRatioF()));
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    // Starts empty; refresh gives it the text and the font size that fit the state.
    stateLabel_ = makeLabel(QString(), LyricViewLogic::kStateTextSize, tokens.secondaryText, statePanel_);
    stateLabel_->setObjectName(QStringLiteral("lyricStateText"));
    column->addWidget(stateLabel_);

    // "Drag a lrc file here", 4 pt below the text above it.
    dropHint_ = new QWidget(statePanel_);
    dropHint_->setObjectName(QStringLiteral("lyricDropHint"));
    {
        auto* row = new QHBoxLayout(dropHint_);
        row->setContentsMargins(0, 4, 0, 0);
        row->setSpacing(4);
        auto* icon = new QLabel(dropHint_);
        icon->setObjectName(QStringLiteral("lyricDropHintSymbol"));
        icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("arrow.down.circle"), QSize(10, 10), tokens.secondaryText,
                                            devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        QLabel* text = makeLabel(context_.text(QStringLiteral("lyric.dropzone.dragLrc")),
                                 LyricViewLogic::kSmallTextSize, tokens.secondaryText, dropHint_);
        text->setObjectName(QStringLiteral("lyricDropHintText"));
        // makeLabel turns wrapping on. It is turned off here so the hint stays on one line beside
        // its icon.
        text->setWordWrap(false);
        row->addWidget(text, 0, Qt::AlignVCenter);
    }
    column->addWidget(dropHint_, 0, Qt::AlignHCenter);

    // "— or —": two 40 x 1 rules about the word, 4 pt clear above and below.
    orRow_ = new QWidget(statePanel_);
    orRow_->setObjectName(QStringLiteral("lyricOrDivider"));
    {
        auto* row = new QHBoxLayout(orRow_);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        auto rule = [this, &tokens](const QString& name) {
            auto* line = new QFrame(orRow_);
            line->setObjectName(name);
            line->setFixedSize(40, 1);
            line->setAutoFillBackground(true);
            QPalette p = line->palette();
            p.setColor(QPalette::Window, withOpacity(tokens.secondaryText, 0.4));
            line->setPalette(p);
            return line;
        };
        row->addWidget(rule(QStringLiteral("lyricOrRuleLeading")), 0, Qt::AlignVCenter);
        QLabel* word = makeLabel(context_.text(QStringLiteral("common.or")), LyricViewLogic::kSmallTextSize,
                                 withOpacity(tokens.secondaryText, 0.5), orRow_);
        word->setObjectName(QStringLiteral("lyricOrText"));
        word->setWordWrap(false);
        row->addWidget(word, 0, Qt::AlignVCenter);
        row->addWidget(rule(QStringLiteral("lyricOrRuleTrailing")), 0, Qt::AlignVCenter);
    }
    column->addWidget(orRow_, 0, Qt::AlignHCenter);

    importButton_ = new QPushButton(context_.text(QStringLiteral("lyric.button.importLrc")), statePanel_);
    importButton_->setObjectName(QStringLiteral("lyricImportButton"));
    importButton_->setCursor(Qt::PointingHandCursor);
    importButton_->setFont(ThemeTokens::systemFont(LyricViewLogic::kImportButtonTextSize));
    {
        // White on the accent; only an accent too pale to carry white gets a darker label.
        QColor label(Qt::white);
        // Two limits are at work: an accent that gives white a contrast of 2.1 keeps it, while one
        // that gives 1.9 gets a label asked to reach 4.5.
        if (contrastRatio(label, tokens.accent) < 2.0)
            label = readableOn(label, tokens.accent, 4.5);
        importButton_->setIcon(SymbolIcons::icon(QStringLiteral("doc.badge.plus"), label));
        importButton_->setIconSize(QSize(10, 10));
        QPalette p = importButton_->palette();
        p.setColor(QPalette::Button, tokens.accent);
        p.setColor(QPalette::ButtonText, label);
        importButton_->setPalette(p);
        importButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                                    " border-radius: 8px; padding: 8px 16px; }"
                                                    "QPushButton:focus { outline: none; border: 2px solid %3; }")
                                         .arg(tokens.accent.name(), label.name(), tokens.accentBright.name()));
        // The style sheet's padding is not in the size hint: room for the symbol, the gap and the label.
        importButton_->setMinimumWidth(
            int(std::ceil(QFontMetricsF(importButton_->font()).horizontalAdvance(importButton_->text()))) + 10 + 6 +
            32 + 4);
        // The 16 covers the 8 of padding above and the 8 below.
        importButton_->setMinimumHeight(
            int(std::ceil(QFontMetricsF(importButton_->font()).height())) + 16);
    }
    connect(importButton_, &QPushButton::clicked, this, &LyricView::importLyricsFile);
    column->addWidget(importButton_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    stack_->addWidget(statePanel_);

    // Keyboard path to the menu: the menu key or Shift+F10 while the view has focus.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(context_.text(LibrarySections::titleKey(LibrarySection::lyrics)));
    host_->setAccessibleName(accessibleName());
    importButton_->setAccessibleName(importButton_->text());
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    // The key also works while a child such as the import button has the focus.
    menuKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(menuKey, &QShortcut::activated, this, [this] {
        QMenu* menu = buildContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(rect().center()));
    });
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // Space works while the window is active, even if the focus lies outside this view.
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, &LyricView::togglePlayPauseOnSharedPlayer);

    if (lyrics_) {
        // All three signals lead to one refresh that reads the manager afresh, so the order in
        // which they arrive does not matter.
        connect(lyrics_, &LyricsManager::currentLyricsChanged, this, &LyricView::refresh);
        connect(lyrics_, &LyricsManager::isSearchingChanged, this, &LyricView::refresh);
        connect(lyrics_, &LyricsManager::searchResumesAtChanged, this, &LyricView::refresh);
    }
    if (PlayerManager* player = context_.player) {
        // A new track starts a lookup only while the lyrics window is set to be visible. Otherwise
        // a running search is stopped unless it is for this very track. The refresh comes last, so
        // it reads whatever state either path has left.
        connect(player, &PlayerManager::currentTrackChanged, this, [this](const std::shared_ptr<Track>& track) {
            if (track && context_.settings && context_.settings->windowLyricVisible())
                reloadLyrics(track);
            else
                stopSearchUnlessFor(track);
            refresh();
        });
        // Stop ends a search too: nobody waits for the lyrics of a stopped track.
        connect(player, &PlayerManager::playbackStateChanged, this, [this](const PlaybackState& state) {
            // Only a stop ends the search; a paused track keeps its lookup running.
            if (state.kind() == PlaybackState::Case::stopped && lyrics_ && lyrics_->isSearching())
                lyrics_->cancelSearch();
        });
        connect(player, &PlayerManager::timeUpdated, this, [this](double time, double duration) {
            host_->setDuration(duration);
            host_->reportTime(time);
        });
        connect(player, &PlayerManager::playbackStateChanged, this,
                [this](const PlaybackState& state) { host_->setPlaying(state.isPlaying()); });
        connect(&player->modes(), &PlayerPlaybackModes::playbackRateChanged, this,
                [this](float rate) { host_->setPlaybackRate(rate); });
        // The signals tell only of later changes, so the present rate, duration, time and play
        // state are handed over once here. Without this, a view opened in the middle of a song
        // would not know where playback stands until the next reports.
        host_->setPlaybackRate(player->modes().playbackRate());
        host_->setDuration(player->timeline().duration());
        host_->reportTime(player->timeline().currentTime());
        host_->setPlaying(player->playbackState().isPlaying());
    }
    if (context_.settings)
        connect(context_.settings, &SettingsManager::lyricWindowTransparentChanged, this, [this](bool transparent) {
            if (context_.windowManager)
                context_.windowManager->updateLyricWindowTransparency(transparent);
            // The title bar, colours and panel depend on transparency and are redone by refresh.
            // The repaint is asked for separately because paintEvent reads the setting too.
            refresh();
            update();
        });
    // Until this call no panel has been chosen and the state label has no text.
    refresh();
}

LyricView::~LyricView() = default;

bool LyricView::isPinned() const {
    // The window floats when either its own pin or the main window's holds.
    WindowControls* windows = context_.windowManager;
    if (!windows)
        return false;
    const WindowPins& pins = windows->pinController();
    return pins.pinnedSections().contains(LibrarySection::lyrics) || pins.isMainWindowPinned();
}

// Without settings the view counts as opaque.
bool LyricView::isTransparent() const {
    return context_.settings && context_.settings->lyricWindowTransparent();
}

std::shared_ptr<Track> LyricView::currentTrack() const {
    return context_.player ? context_.player->currentTrack() : nullptr;
}

bool LyricView::hasLyricsForCurrentTrack() const {
    if (!lyrics_ || !lyrics_->currentLyrics())
        return false;
    const std::shared_ptr<Track> track = currentTrack();
    // Lyrics published for another track (a late lookup) never show under this one.
    return track && lyrics_->currentLyrics()->id == lyricsIdentifier(*track);
}

// Works everything out from the managers and not from signal arguments, so it can be called at any
// time and as often as needed. The colours, lyrics and title bar are set before the switch because
// its lyrics case returns early.
void LyricView::refresh() {
    const bool hasLyrics = hasLyricsForCurrentTrack();
    panel_ = LyricViewLogic::panel(hasLyrics, lyrics_ && lyrics_->isSearching(), currentTrack() != nullptr,
                                   isTransparent());
    host_->setDisableTextOpacity(isTransparent());
    {
        // White lines vanish on a light window: there they take the theme's text colour,
        // and the highlight is darkened just enough to read.
        const ThemeTokens tokens = ThemeTokens::from(context_.theme);
        // Transparent mode counts as dark whatever the theme, since the theme's light background
        // is not painted then.
        const bool light = !isTransparent() && context_.isLight();
        host_->setLineColor(light ? tokens.primaryText : QColor(Qt::white));
        host_->setHighlightColor(light ? readableOn(tokens.accentBright, tokens.background) : tokens.accentBright);
    }
    // Done before the page is switched, so the scroller has its lines by the time it is shown.
    if (hasLyrics)
        applyLyrics();
    const bool transparent = isTransparent();
    const bool ownTitleBar =
        !transparent && context_.presentation.kind() == LibrarySectionPresentation::Kind::standalone;
    titleBar_->setVisible(ownTitleBar);
    titleDivider_->setVisible(ownTitleBar);
    switch (panel_) {
    case LyricViewLogic::Panel::lyrics:
        stack_->setCurrentWidget(host_);
        return;
    case LyricViewLogic::Panel::searching:
        // This case relies on LyricViewLogic::panel answering searching only when the flag passed
        // to it was true, which needs a non-null lyrics_.
        if (const std::optional<QDateTime>& resumesAt = lyrics_->searchResumesAt()) {
            // Held back by the service's request limit: say so, and until when.
            const LocalizationManager& texts =
                context_.localization ? *context_.localization : LocalizationManager::shared();
            // The time is written for the language chosen in the interface, to match the sentence
            // around it.
            const QString time = LyricViewLogic::resumeTimeText(*resumesAt, rawValue(texts.currentLanguage()));
            stateLabel_->setText(LocalizationManager::fillPlaceholders(
                context_.text(QStringLiteral("ios.lyrics.serviceBusy")), {time}));
        } else {
            stateLabel_->setText(context_.text(QStringLiteral("lyric.state.searching")));
        }
        break;
    case LyricViewLogic::Panel::defaultText:
        stateLabel_->setText(context_.text(QStringLiteral("lyric.state.defaultText")));
        break;
    case LyricViewLogic::Panel::noLyrics:
        stateLabel_->setText(context_.text(QStringLiteral("lyric.state.noLyrics")));
        break;
    }
    // One set of widgets serves the three remaining states and visibility tells them apart. The
    // spinner belongs to searching; the symbol, drop hint, divider and import button belong to
    // missing lyrics, which also uses the smaller text.
    const bool noLyrics = panel_ == LyricViewLogic::Panel::noLyrics;
    stateLabel_->setFont(ThemeTokens::systemFont(noLyrics ? LyricViewLogic::kSmallTextSize : LyricViewLogic::kStateTextSize));
    spinner_->setVisible(panel_ == LyricViewLogic::Panel::searching);
    symbol_->setVisible(noLyrics);
    dropHint_->setVisible(noLyrics);
    orRow_->setVisible(noLyrics);
    importButton_->setVisible(noLyrics);
    stack_->setCurrentWidget(statePanel_);
}

void LyricView::applyLyrics() {
    // The caller must have made sure that current lyrics exist; refresh does so through
    // hasLyricsForCurrentTrack.
    const Lyrics& lyrics = *lyrics_->currentLyrics();
    // New lyrics (or the same lyrics changed) rebuild the scroller's lines.
    if (host_->engine().lyrics() && *host_->engine().lyrics() == lyrics && host_->engine().lyrics()->id == lyrics.id)
        return;
    // Reached only when the lyrics differ from those in the scroller. As refresh also runs for
    // search, track and transparency changes, going on each time would hand over the same lines
    // again. Without a player the duration is given as 0.
    host_->setLyrics(lyrics, context_.player ? context_.player->timeline().duration() : 0);
}

// Cancels a running search whose result nobody would see. No new track, or a search without a
// known target, counts as a mismatch. Tracks are compared by lyrics identifier and not by object,
// so a search goes on when the new track object has the same identifier.
void LyricView::stopSearchUnlessFor(const std::shared_ptr<Track>& track) {
    if (!lyrics_ || !lyrics_->isSearching())
        return;
    const std::optional<LyricsTrackInfo>& searched = lyrics_->currentTrack();
    if (!track || !searched || searched->lyricsID != lyricsIdentifier(*track))
        lyrics_->cancelSearch();
}

void LyricView::reloadLyrics(const std::shared_ptr<Track>& track) {
    if (!lyrics_ || !track)
        return;
    // A QCoro task starts at once and runs on after its handle is dropped, so nothing waits here.
    // The outcome reaches the view through the manager's signals.
    QCoro::Task<> load = lyrics_->loadDisplayLyrics(*track);
    (void)load;
}

void LyricView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event again each time a hidden view returns. The lookup and the window
    // update below run for the first one only; later tracks are handled by the player's signal.
    if (appeared_)
        return;
    appeared_ = true;
    // Playback may have moved on since the constructor handed over the time.
    if (context_.player)
        host_->reportTime(context_.player->timeline().currentTime());
    if (const std::shared_ptr<Track> track = currentTrack())
        reloadLyrics(track);
    if (context_.windowManager)
        context_.windowManager->updateLyricWindowTransparency(isTransparent());
}

void LyricView::paintEvent(QPaintEvent*) {
    // Painting nothing leaves the translucent window clear behind the lines.
    if (isTransparent())
        return;
    QPainter p(this);
    p.fillRect(rect(), ThemeTokens::from(context_.theme).background);
}

void LyricView::togglePlayPauseOnSharedPlayer() {
    PlayerManager* player = context_.player;
    if (!player)
        return;
    player->togglePlayPause();
}

void LyricView::importLyricsFile() {
    const std::shared_ptr<Track> track = currentTrack();
    if (!track || !lyrics_)
        return;
    // The dialog answers through a callback, so the manager is held by a guarded pointer and the
    // track by a shared one. The file goes to the track that was current when the dialog opened,
    // even if another one is playing by then.
    QPointer<LyricsManager> lyrics = lyrics_;
    FileDialogs::shared().openFile(this, FilePanel::lyricsFile,
                                   context_.text(QStringLiteral("lyric.filePicker.message")),
                                   {QStringLiteral("lrc"), QStringLiteral("srt"), QStringLiteral("vtt")},
                                   [lyrics, track, done = importCompletion()](std::optional<QString> path) {
                                       // Without a path, or once the manager is gone, this ends
                                       // without calling the completion, so no failure notice
                                       // appears.
                                       if (!path || !lyrics)
                                           return;
                                       // Checked again: a pipe named like a lyric file is never opened.
                                       LyricDropDelegate::handleLoadedItem(QUrl::fromLocalFile(*path), track, lyrics,
                                                                           done);
                                   });
}

LyricDropDelegate::Completion LyricView::importCompletion() {
    // The import may finish after the view is gone, hence the guarded pointer. Success is silent;
    // only a failure opens a notice.
    QPointer<LyricView> self = this;
    return [self](bool imported) {
        if (self && !imported)
            self->showImportFailure();
    };
}

QMessageBox* LyricView::importNotice() const { return qobject_cast<QMessageBox*>(importNotice_.data()); }

void LyricView::showImportFailure() {
    // The same words as the management sheet's import.
    if (importNotice_)
        importNotice_->deleteLater();
    // An earlier notice has just been told to go, so repeated failures do not pile up. The window
    // is the parent, which makes the notice modal to all of it and not to this view alone.
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("lyricImportNotice"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(context_.text(QStringLiteral("ios.lyricsManagement.importFailed")));
    alert->setIcon(QMessageBox::NoIcon);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QPushButton* ok = alert->addButton(context_.text(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    // The one button answers both Return and Escape.
    alert->setEscapeButton(ok);
    importNotice_ = alert;
    // open() returns at once and nothing here waits for an answer, so the pointer is stored before
    // it.
    alert->open();
}

void LyricView::exportCurrentLyrics() {
    if (!lyrics_ || !lyrics_->currentLyrics())
        return;
    // Copied, so the file receives the lyrics as they were when the dialog opened, even if the
    // manager has gone on to other lyrics before a path is chosen.
    const Lyrics lyrics = *lyrics_->currentLyrics();
    const std::shared_ptr<Track> track = currentTrack();
    if (!track)
        return;
    const QString name = LyricExport::proposedFileName(*track, context_.text(QStringLiteral("track.unknown.title")));
    FileDialogs::shared().saveFile(this, FilePanel::lyricsFile, context_.text(QStringLiteral("lyricView.exportLyrics")),
                                   name, {QStringLiteral("lrc")}, [lyrics](std::optional<QString> path) {
                                       // Without a path nothing is written.
                                       if (path)
                                           LyricExport::write(lyrics, *path);
                                   });
}

void LyricView::setFontSize(double size) {
    // The value that comes back is the one kept, stored and passed to the scroller, so the three
    // agree and the menu marks the size really in use.
    fontSize_ = LyricViewLogic::fontSize(size);
    defaults_->setValue(kFontSizeKey, fontSize_);
    host_->setFontSize(fontSize_);
}

// Only writes the setting. The settings signal wired in the constructor then updates the window
// and the view, so a change made elsewhere takes the same path.
void LyricView::setTransparent(bool transparent) {
    if (context_.settings)
        context_.settings->setLyricWindowTransparent(transparent);
}

void LyricView::openManagement(bool startsInSearch) {
    const std::shared_ptr<Track> track = currentTrack();
    // One sheet at a time: the flag stays set until the sheet is destroyed, so merely hiding it
    // does not allow a second one.
    if (!track || showLyricsManagement_)
        return;
    // The mode first: the sheet is built with it.
    lyricsManagementStartsInSearch_ = startsInSearch;
    showLyricsManagement_ = true;
    QWidget* sheet = nullptr;
    if (sheetMaker()) {
        // A maker takes full charge of the sheet, showing it included, and is used even without a
        // lyrics manager; open() is called below for the built-in sheet only.
        sheet = sheetMaker()(this, track, startsInSearch);
    } else if (lyrics_) {
        QPointer<LyricView> self = this;
        // After a change the player's track is reloaded: the sheet may have
        // outlived the track it was opened for.
        auto* management = new LyricsManagementView(
            context_, track, lyrics_, startsInSearch,
            [self] {
                if (self)
                    self->reloadLyrics(self->currentTrack());
            },
            window());
        management->open();
        sheet = management;
    }
    // Reached when the maker returns null, or when there is neither a maker nor a manager. The
    // flag has to be taken back, or later requests would be turned away.
    if (!sheet) {
        showLyricsManagement_ = false;
        return;
    }
    managementSheet_ = sheet;
    // With the view as context, Qt drops the connection when the view goes, so the lambda does not
    // run on a deleted view if the sheet lives longer.
    connect(sheet, &QObject::destroyed, this, [this] { showLyricsManagement_ = false; });
}

// Built anew for each opening, so the enabled entries, check marks and wording fit that moment; a
// menu already open is not updated. The caller shows it and arranges for its deletion.
QMenu* LyricView::buildContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("lyricContextMenu"));
    const QColor iconColor = menu->palette().color(QPalette::Text);
    const bool hasTrack = currentTrack() != nullptr;
    const bool searching = lyrics_ && lyrics_->isSearching();
    const bool hasLyrics = lyrics_ && lyrics_->currentLyrics();
    // The text key doubles as the object name, so an entry can be found whatever the language.
    // Entries that change their wording with the state change their name as well.
    auto add = [&](const QString& key, const QString& symbol, bool enabled, auto slot) {
        QAction* action = menu->addAction(SymbolIcons::icon(symbol, iconColor), context_.text(key));
        action->setObjectName(key);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("ios.lyricsManagement.title"), QStringLiteral("captions.bubble"), hasTrack,
        [this] { openManagement(false); });
    menu->addSeparator();
    add(QStringLiteral("lyric.contextMenu.importLocal"), QStringLiteral("doc.badge.plus"), hasTrack,
        [this] { importLyricsFile(); });
    // Unavailable while a search runs; management and local import need only a track.
    add(QStringLiteral("lyric.contextMenu.searchOnline"), QStringLiteral("magnifyingglass"), hasTrack && !searching,
        [this] { openManagement(true); });
    add(QStringLiteral("lyricView.exportLyrics"), QStringLiteral("square.and.arrow.up"), hasLyrics,
        [this] { exportCurrentLyrics(); });
    menu->addSeparator();
    // Chooses the wording and icon only. The entry reads the setting again when it is triggered,
    // so it flips the value of that moment.
    const bool transparent = isTransparent();
    add(transparent ? QStringLiteral("lyric.contextMenu.showBackground")
                    : QStringLiteral("lyric.contextMenu.transparentMode"),
        transparent ? QStringLiteral("rectangle.fill") : QStringLiteral("rectangle.dashed"), true,
        [this] { setTransparent(!isTransparent()); });
    WindowControls* windows = context_.windowManager;
    // Looks at this section's own pin, unlike isPinned: with just the main window pinned, the
    // title bar shows a pin while this entry still offers to set one.
    const bool pinned = windows && windows->pinController().pinnedSections().contains(LibrarySection::lyrics);
    add(pinned ? QStringLiteral("lyric.contextMenu.unpin") : QStringLiteral("lyric.contextMenu.pin"),
        pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"), windows != nullptr, [windows] {
            if (!windows)
                return;
            WindowPins& pins = windows->pinController();
            // Read again at the click, as the pin may have changed while the menu was open.
            pins.setSectionPinned(LibrarySection::lyrics, !pins.pinnedSections().contains(LibrarySection::lyrics));
        });
    menu->addSeparator();
    QMenu* sizes = menu->addMenu(SymbolIcons::icon(QStringLiteral("textformat.size"), iconColor),
                                 context_.text(QStringLiteral("lyric.fontSize.label")));
    sizes->setObjectName(QStringLiteral("lyric.fontSize.label"));
    for (const auto& choice : LyricViewLogic::kFontSizeChoices) {
        const QString key = QString::fromLatin1(choice.key);
        QAction* action = sizes->addAction(context_.text(key));
        action->setObjectName(key);
        action->setCheckable(true);
        action->setChecked(LyricViewLogic::isChosen(fontSize_, choice.value));
        // Copied for the lambda, which runs long after this pass of the loop.
        const double value = choice.value;
        connect(action, &QAction::triggered, this, [this, value] { setFontSize(value); });
    }
    return menu;
}

void LyricView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildContextMenu();
    // The view is the menu's parent, so without this each closed menu would stay in memory until
    // the view itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LyricView::dragEnterEvent(QDragEnterEvent* event) {
    // Drops land on the state panel only: never over shown lyrics.
    if (panel_ != LyricViewLogic::Panel::lyrics && LyricDropDelegate::validateDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LyricView::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move because the panel can change during a drag, for instance when a
    // search finishes and lyrics appear.
    if (panel_ != LyricViewLogic::Panel::lyrics && LyricDropDelegate::validateDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LyricView::dropEvent(QDropEvent* event) {
    // Lyrics may have appeared since the last move, so the panel is checked once more before
    // anything is imported.
    if (panel_ == LyricViewLogic::Panel::lyrics) {
        event->ignore();
        return;
    }
    // Takes the same completion as the import button, so a failed drop shows the same notice.
    const LyricDropDelegate delegate(context_.player, lyrics_, importCompletion());
    if (delegate.performDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void registerLyricView() {
    // The maker passes only the context, so the view falls back to the context's manager and the
    // standard defaults. It has no parent either, so whoever asks for the widget must take it
    // over.
    ViewFactories::setSectionContent(LibrarySection::lyrics,
                                     [](const AppContext& context) -> QWidget* { return new LyricView(context); });
}

}  // namespace corvanel
