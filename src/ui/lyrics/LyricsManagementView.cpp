#include "ui/lyrics/LyricsManagementView.h"

#include "ui/kit/FileDialogs.h"
#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsManager.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/files/RegularFile.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"
#include "podcasts/RSSParser.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/SidecarSubtitleParser.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricSheetChrome.h"
#include "ui/lyrics/LyricsActionButton.h"
#include "ui/lyrics/LyricsEditorView.h"
#include "ui/lyrics/LyricsPanelSection.h"
#include "ui/lyrics/LyricsSearchView.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <cmath>

namespace corvanel {

namespace {
std::optional<double> positiveDuration(const Track* track) {
    if (track && std::isfinite(track->duration()) && track->duration() > 0)
        return track->duration();
    return std::nullopt;
}

// The lines of a plain-text file: read (a regular file of bounded size only),
// strict UTF-8, then cues, LRC lines or evenly timed lines. Any thread.
QList<TimedSubtitleLine> readPlainTextLines(const QString& path, std::optional<double> duration) {
    const auto data = RegularFile::read(path, LyricsManager::kMaximumImportBytes);
    if (!data)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(*data);
    if (decoder.hasError())
        return {};
    return SidecarSubtitleParser::parseSubtitleText(text, duration);
}
}  // namespace

LyricsManagementView::LyricsManagementView(const AppContext& context, std::shared_ptr<Track> track,
                                           LyricsManager* lyrics, bool startsInSearch, std::function<void()> onChanged,
                                           QWidget* parent)
    : QDialog(parent),
      context_(context),
      track_(std::move(track)),
      lyrics_(lyrics),
      startsInSearch_(startsInSearch),
      onChanged_(std::move(onChanged)),
      snapshot_(LyricsSourceSnapshot::empty()) {
    setObjectName(QStringLiteral("lyricsManagementSheet"));
    if (lyrics_)
        resolver_ = std::make_unique<ContentTimelineResolver>(*lyrics_);
    const QString title = context_.text(QStringLiteral("ios.lyricsManagement.title"));
    LyricSheetChrome::prepare(this, context_.theme, QSize(540, 620), title);
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(18, 14, 18, 14);
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("captions.bubble"), QSize(18, 18), tokens.accentBright,
                                        devicePixelRatioF()));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    QLabel* titleLabel = LyricSheetChrome::label(title, 16, QFont::DemiBold, tokens.primaryText, this);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    titles->addWidget(titleLabel);
    QLabel* subtitle = LyricSheetChrome::label(trackSubtitle(), 12, QFont::Normal, tokens.secondaryText, this);
    subtitle->setObjectName(QStringLiteral("trackSubtitle"));
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("managementCloseButton"));
    close->setIcon(SymbolIcons::icon(QStringLiteral("xmark"), tokens.secondaryText));
    close->setIconSize(QSize(13, 13));
    close->setAutoRaise(true);
    close->setToolTip(context_.text(QStringLiteral("common.done")));
    close->setAccessibleName(close->toolTip());
    close->setFocusPolicy(Qt::StrongFocus);
    connect(close, &QToolButton::clicked, this, &QDialog::close);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(LyricSheetChrome::divider(context_.theme, this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    panels_ = new QVBoxLayout(body);
    panels_->setContentsMargins(18, 18, 18, 18);
    panels_->setSpacing(14);
    buildPanels();
    panels_->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    updateSourceRow();
}

LyricsManagementView::~LyricsManagementView() = default;

LyricsSearchView* LyricsManagementView::searchSheet() const { return search_; }
LyricsEditorView* LyricsManagementView::editorSheet() const { return editor_; }
QMessageBox* LyricsManagementView::noticeAlert() const { return alert_; }

QStringList LyricsManagementView::importContentTypes() {
    return {QStringLiteral("lrc"), QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("txt"),
            QStringLiteral("text")};
}

bool LyricsManagementView::isPlainTextExtension(const QString& extension) {
    const QString lowered = extension.toLower();
    return lowered == QLatin1String("txt") || lowered == QLatin1String("text");
}

bool LyricsManagementView::canClearLyrics() const {
    return snapshot_.cachedOrigin && *snapshot_.cachedOrigin != Lyrics::Origin::online;
}

Lyrics::Origin LyricsManagementView::editorOrigin() const {
    if (snapshot_.kind == LyricsSourceSnapshot::Kind::transcript ||
        snapshot_.cachedOrigin == Lyrics::Origin::correctedTranscript)
        return Lyrics::Origin::correctedTranscript;
    return Lyrics::Origin::edited;
}

QString LyricsManagementView::trackSubtitle() const {
    const std::optional<QString> title =
        trimmedNonEmptyString(track_ ? std::optional<QString>(track_->title()) : std::nullopt);
    const QString shownTitle = title.value_or(context_.text(QStringLiteral("track.unknown.title")));
    if (const auto artist = trimmedNonEmptyString(track_ ? std::optional<QString>(track_->artist()) : std::nullopt))
        return *artist + QStringLiteral(" - ") + shownTitle;
    return shownTitle;
}

QString LyricsManagementView::previewText() const {
    for (const TimedSubtitleLine& line : snapshot_.lines)
        if (!line.text.trimmed().isEmpty())
            return line.text;
    return QStringLiteral("\u2014");
}

void LyricsManagementView::buildPanels() {
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);
    const AppTheme& theme = context_.theme;
    const auto text = [this](const char* key) { return context_.text(QString::fromLatin1(key)); };

    // 1: the current source.
    auto* sourceRow = new QWidget(this);
    auto* row = new QHBoxLayout(sourceRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    sourceIcon_ = new QLabel(sourceRow);
    sourceIcon_->setObjectName(QStringLiteral("sourceIcon"));
    sourceIcon_->setFixedWidth(24);
    sourceIcon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(sourceIcon_, 0, Qt::AlignTop);
    auto* stack = new QVBoxLayout();
    stack->setSpacing(6);
    auto* labelRow = new QHBoxLayout();
    sourceLabel_ = LyricSheetChrome::label(QString(), 15, QFont::DemiBold, tokens.primaryText, sourceRow);
    sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));
    labelRow->addWidget(sourceLabel_);
    labelRow->addStretch(1);
    auto* spinner = new QProgressBar(sourceRow);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 4);
    spinner->setObjectName(QStringLiteral("sourceSpinner"));
    sourceSpinner_ = spinner;
    labelRow->addWidget(spinner, 0, Qt::AlignVCenter);
    lineCount_ = LyricSheetChrome::label(QString(), 12, QFont::Normal, tokens.secondaryText, sourceRow);
    lineCount_->setObjectName(QStringLiteral("sourceLineCount"));
    labelRow->addWidget(lineCount_);
    stack->addLayout(labelRow);
    preview_ = LyricSheetChrome::label(QString(), 13, QFont::Normal, tokens.secondaryText, sourceRow);
    preview_->setObjectName(QStringLiteral("sourcePreview"));
    preview_->setWordWrap(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(preview_);
    row->addLayout(stack, 1);
    panels_->addWidget(
        new LyricsPanelSection(theme, text("ios.lyricsManagement.currentSourceHeader"), std::nullopt, sourceRow, this));

    const auto actionPanel = [&](const std::optional<QString>& title, const QString& footer, const QString& action,
                                 const char* symbol, LyricsActionButton::Role role, bool primary, const char* name,
                                 auto slot) {
        auto* button = new LyricsActionButton(theme, action, QString::fromLatin1(symbol), role, primary, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QAbstractButton::clicked, this, slot);
        auto* panel = new LyricsPanelSection(theme, title, footer, button, this);
        panels_->addWidget(panel);
        return panel;
    };
    actionPanel(text("ios.lyricsManagement.researchHeader"), text("ios.lyricsManagement.researchFooter"),
                text("ios.lyricsManagement.researchAction"), "magnifyingglass", LyricsActionButton::Role::none, true,
                "researchButton", &LyricsManagementView::openSearch);
    actionPanel(text("ios.lyricsManagement.importHeader"), text("ios.lyricsManagement.importFooter"),
                text("ios.lyricsManagement.importAction"), "square.and.arrow.down", LyricsActionButton::Role::none,
                false, "importButton", &LyricsManagementView::importLyricsFile);
    actionPanel(text("ios.lyricsEditor.title"), text("ios.lyricsManagement.editFooter"),
                text("ios.lyricsManagement.editAction"), "pencil", LyricsActionButton::Role::none, false, "editButton",
                &LyricsManagementView::openEditor);
    clearPanel_ = actionPanel(std::nullopt, text("ios.lyricsManagement.clearFooter"),
                              text("ios.lyricsManagement.clearAction"), "trash", LyricsActionButton::Role::destructive,
                              false, "clearButton", &LyricsManagementView::clearLyrics);
}

void LyricsManagementView::updateSourceRow() {
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);
    sourceIcon_->setPixmap(
        SymbolIcons::pixmap(snapshot_.sourceSymbolName(), QSize(18, 18), tokens.accentBright, devicePixelRatioF()));
    sourceLabel_->setText(context_.text(snapshot_.sourceLabel()));
    sourceSpinner_->setVisible(isRefreshing_);
    const bool showCount = !isRefreshing_ && !snapshot_.lines.isEmpty();
    lineCount_->setVisible(showCount);
    if (showCount)
        lineCount_->setText(QString::number(snapshot_.lines.size()) + QLatin1Char(' ') +
                            context_.text(QStringLiteral("ios.lyricsManagement.linesUnit")));
    // At most two lines of the preview.
    QString preview = previewText();
    if (preview.size() > 600)
        preview = preview.left(600);
    preview_->setText(preview);
    preview_->setMaximumHeight(2 * preview_->fontMetrics().lineSpacing() + 2);
    clearPanel_->setVisible(canClearLyrics());
}

void LyricsManagementView::setRefreshing(bool refreshing) {
    isRefreshing_ = refreshing;
    updateSourceRow();
}

void LyricsManagementView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    QPointer<LyricsManagementView> self = this;
    QCoro::Task<> refreshing = refreshSource();
    QCoro::connect(std::move(refreshing), this, [this] {
        if (startsInSearch_)
            openSearch();
    });
}

QCoro::Task<> LyricsManagementView::refreshSource() {
    QPointer<LyricsManagementView> self = this;
    const quint64 generation = ++refreshGeneration_;
    setRefreshing(true);
    if (!lyrics_ || !track_) {
        storeSnapshot(LyricsSourceSnapshot::empty(), generation);
        co_return;
    }
    const std::optional<Lyrics> cached = lyrics_->cachedLyrics(*track_);
    const double duration = track_->duration();
    if (cached && cached->origin != Lyrics::Origin::online) {
        storeSnapshot(LyricsSourceSnapshot(*cached, duration), generation);
        co_return;
    }
    const std::optional<Lyrics::Origin> cachedOrigin =
        cached ? std::optional<Lyrics::Origin>(cached->origin) : std::nullopt;
    QCoro::Task<QList<TimedSubtitleLine>> loading = loadEmbeddedSubtitleLines();
    QList<TimedSubtitleLine> embedded = co_await loading;
    if (!self)
        co_return;
    if (!embedded.isEmpty()) {
        storeSnapshot(LyricsSourceSnapshot(LyricsSourceSnapshot::Kind::embedded, std::move(embedded), cachedOrigin),
                      generation);
        co_return;
    }
    QList<TimedSubtitleLine> transcript = loadSavedTranscriptLines();
    if (!transcript.isEmpty()) {
        storeSnapshot(LyricsSourceSnapshot(LyricsSourceSnapshot::Kind::transcript, std::move(transcript), cachedOrigin),
                      generation);
        co_return;
    }
    storeSnapshot(cached ? LyricsSourceSnapshot(*cached, duration) : LyricsSourceSnapshot::empty(), generation);
}

void LyricsManagementView::storeSnapshot(LyricsSourceSnapshot snapshot, quint64 generation) {
    // An older lookup finishing after a newer one started would show stale lines.
    if (generation != refreshGeneration_)
        return;
    snapshot_ = std::move(snapshot);
    setRefreshing(false);
    Q_EMIT sourceRefreshed();
}

QCoro::Task<QList<TimedSubtitleLine>> LyricsManagementView::loadEmbeddedSubtitleLines() {
    if (!track_ || !resolver_)
        co_return QList<TimedSubtitleLine>{};
    std::optional<ResolvedFileURL> resolved = track_->resolvedFileURL();
    if (!resolved)
        co_return QList<TimedSubtitleLine>{};
    const double duration = positiveDuration(track_.get()).value_or(0);
    QList<TimedSubtitleLine> lines;
    if (resolved->url.isLocalFile()) {
        QCoro::Task<QList<TimedSubtitleLine>> loading = resolver_->loadEmbeddedLines(resolved->url, duration);
        lines = co_await loading;
    }
    if (resolved->stopAccessing)
        resolved->stopAccessing();
    co_return lines;
}

QList<TimedSubtitleLine> LyricsManagementView::loadSavedTranscriptLines() {
    if (!track_ || track_->id().isNull() || !context_.viewContext)
        return {};
    QString error;
    const auto segments = context_.viewContext->fetch<LearningSegment>(
        FetchRequest{QStringLiteral("trackID = ?1"), {uuidText(track_->id())}, QStringLiteral("\"order\""), -1},
        &error);
    if (!error.isEmpty())
        return {};
    return EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(segments);
}

void LyricsManagementView::importLyricsFile() {
    QPointer<LyricsManagementView> self = this;
    FileDialogs::shared().openFile(this, context_.text(QStringLiteral("ios.lyricsManagement.importAction")),
                                   importContentTypes(), [self](std::optional<QString> path) {
                                       if (self && path && !path->isEmpty())
                                           self->importFile(*path);
                                   });
}

void LyricsManagementView::importFile(const QString& path) {
    if (!lyrics_ || !track_)
        return;
    QPointer<LyricsManagementView> self = this;
    const auto done = [self](bool ok) {
        if (self)
            self->finishAction(self->context_.text(ok ? QStringLiteral("ios.lyricsManagement.importSuccess")
                                                      : QStringLiteral("ios.lyricsManagement.importFailed")));
    };
    if (isPlainTextExtension(QFileInfo(path).suffix())) {
        importPlainTextLyrics(path, done);
        return;
    }
    // A pipe or device named like a lyric file is never opened.
    if (!RegularFile::isRegular(path)) {
        Console::print(QStringLiteral("Failed to import lyrics: not a regular file"));
        done(false);
        return;
    }
    QCoro::Task<bool> importing =
        lyrics_->importLyricsInBackground(QUrl::fromLocalFile(path), LyricsTrackInfo::of(*track_));
    QCoro::connect(std::move(importing), this, done);
}

void LyricsManagementView::importPlainTextLyrics(const QString& path, std::function<void(bool)> done) {
    const std::optional<double> duration = positiveDuration(track_.get());
    auto* watcher = new QFutureWatcher<QList<TimedSubtitleLine>>(this);
    QPointer<LyricsManagementView> self = this;
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QList<TimedSubtitleLine> lines = watcher->result();
        if (!self)
            return;
        bool ok = false;
        if (!lines.isEmpty() && self->lyrics_ && self->track_)
            ok = self->lyrics_->saveUserLyrics(lines, *self->track_, Lyrics::Origin::manualImport, std::nullopt);
        done(ok);
    });
    watcher->setFuture(QtConcurrent::run([path, duration] { return readPlainTextLines(path, duration); }));
}

void LyricsManagementView::clearLyrics() {
    if (!lyrics_ || !track_)
        return;
    const bool ok = lyrics_->clearUserLyrics(*track_);
    finishAction(context_.text(ok ? QStringLiteral("ios.lyricsManagement.cleared")
                                  : QStringLiteral("ios.lyricsManagement.actionFailed")));
}

void LyricsManagementView::applyCandidate(const Lyrics& candidate) {
    if (!lyrics_ || !track_)
        return;
    if (!lyrics_->applyLyricsCandidate(candidate, *track_)) {
        // Nothing was stored: the search stays open for another pick.
        finishAction(context_.text(QStringLiteral("ios.lyricsManagement.actionFailed")));
        return;
    }
    if (search_)
        search_->close();
    finishAction(context_.text(QStringLiteral("ios.lyricsManagement.candidateApplied")));
}

void LyricsManagementView::finishAction(const std::optional<QString>& notice) {
    noticeText_ = notice;
    if (notice)
        showNotice(*notice);
    if (onChanged_)
        onChanged_();
    // Not tied to the sheet's life: the lookup checks the sheet after each wait.
    refreshSource();
}

void LyricsManagementView::showNotice(const QString& text) {
    QWidget* over = editor_ && editor_->isVisible()   ? static_cast<QWidget*>(editor_.data())
                    : search_ && search_->isVisible() ? static_cast<QWidget*>(search_.data())
                                                      : this;
    if (alert_)
        alert_->deleteLater();
    auto* alert = new QMessageBox(over);
    alert->setObjectName(QStringLiteral("lyricsNotice"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(text);
    alert->setIcon(QMessageBox::NoIcon);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QPushButton* ok = alert->addButton(context_.text(QStringLiteral("common.ok")), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    QPointer<LyricsManagementView> self = this;
    connect(alert, &QMessageBox::finished, this, [self, alert] {
        if (self && self->alert_ == alert)
            self->noticeText_.reset();
    });
    alert_ = alert;
    alert->open();
}

void LyricsManagementView::dismissNotice() {
    if (alert_)
        alert_->close();
    noticeText_.reset();
}

void LyricsManagementView::openSearch() {
    if (search_ && search_->isVisible()) {
        search_->raise();
        return;
    }
    QPointer<LyricsManagementView> self = this;
    search_ = new LyricsSearchView(
        context_, track_, lyrics_,
        [self](const Lyrics& candidate) {
            if (self)
                self->applyCandidate(candidate);
        },
        this);
    search_->open();
}

void LyricsManagementView::openEditor() {
    if (editor_ && editor_->isVisible()) {
        editor_->raise();
        return;
    }
    QList<LyricsEditableRow> rows;
    rows.reserve(snapshot_.lines.size());
    for (const TimedSubtitleLine& line : snapshot_.lines)
        rows << LyricsEditableRow::fromLine(line);
    QPointer<LyricsManagementView> self = this;
    editor_ = new LyricsEditorView(
        context_, track_, lyrics_, editorOrigin(),
        [self](bool ok) {
            if (self)
                self->finishAction(self->context_.text(ok ? QStringLiteral("ios.lyricsEditor.savedNotice")
                                                          : QStringLiteral("ios.lyricsManagement.actionFailed")));
        },
        std::move(rows), this);
    editor_->open();
}

}  // namespace corvanel
