/*
 * Shows a dialog that looks up a track's timed lines and switches between three stacked pages: a
 * spinner, a notice or the share view. Each show event starts loadPayload, a coroutine that
 * resolves the lines, turns them into a payload and calls showState. The page follows from
 * payload_ and isLoading_, so both must be set before showState runs. The share view comes from
 * one process-wide maker that has to be registered beforehand.
 */
#include "ui/lyrics/LyricShareSheet.h"

#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsManager.h"
#include "model/Track.h"
#include "stage/StageTrackSnapshot.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricSheetChrome.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvanel {

namespace {
// The static is built on first use, so registering a maker does not depend on the order in which
// globals are initialised.
LyricShareSheet::ShareViewMaker& shareViewMaker() {
    static LyricShareSheet::ShareViewMaker maker;
    return maker;
}
}  // namespace

void LyricShareSheet::setShareViewMaker(ShareViewMaker maker) { shareViewMaker() = std::move(maker); }
bool LyricShareSheet::hasShareView() { return bool(shareViewMaker()); }

LyricShareSheet::LyricShareSheet(const AppContext& context, std::shared_ptr<Track> track, ManagerMaker makeManager,
                                 QWidget* parent)
    : QDialog(parent), context_(context), track_(std::move(track)), makeManager_(std::move(makeManager)) {
    setObjectName(QStringLiteral("lyricShareSheet"));
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);
    setWindowTitle(context_.text(QStringLiteral("ios.lyricShare.title")));
    setWindowModality(Qt::WindowModal);
    // Closing deletes the dialog, possibly while a lookup is suspended; loadPayload checks for
    // that when it resumes.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(760, 760);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, tokens.background);
    p.setColor(QPalette::WindowText, tokens.primaryText);
    p.setColor(QPalette::Button, tokens.surface);
    p.setColor(QPalette::ButtonText, tokens.primaryText);
    setPalette(p);

    stack_ = new QStackedLayout(this);
    spinnerPage_ = new QWidget(this);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage_);
    auto* spinner = new QProgressBar(spinnerPage_);
    // A range of 0 to 0 puts the bar in its busy mode, as the length of the lookup is unknown.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(96, 4);
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(spinnerPage_);

    noLinesPage_ = new QWidget(this);
    noLinesPage_->setObjectName(QStringLiteral("shareNoLines"));
    auto* column = new QVBoxLayout(noLinesPage_);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(noLinesPage_);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("text.badge.xmark"), QSize(32, 32), tokens.secondaryText,
                                        devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* text = LyricSheetChrome::label(context_.text(QStringLiteral("ios.lyricShare.noLines")), 12.25,
                                           QFont::Normal, tokens.secondaryText, noLinesPage_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* close = new QPushButton(context_.text(QStringLiteral("common.close")), noLinesPage_);
    close->setObjectName(QStringLiteral("shareCloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addStretch(1);
    stack_->addWidget(noLinesPage_);

    readyPage_ = new QWidget(this);
    auto* readyColumn = new QVBoxLayout(readyPage_);
    readyColumn->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(readyPage_);
    // Picks the spinner, since nothing is loaded yet; all three pages must be in the stack by now.
    showState();
}

LyricShareSheet::~LyricShareSheet() = default;

std::optional<LyricSharePayload> LyricShareSheet::makePayload(const Track& track, const QList<TimedSubtitleLine>& lines,
                                                              const QString& unknownTitle,
                                                              const QString& unknownArtist) {
    if (lines.isEmpty())
        return std::nullopt;
    const StageTrackSnapshot snapshot(track);
    LyricSharePayload payload;
    payload.trackObjectID = snapshot.objectURI;
    payload.title = LyricSharePayload::resolvedTitle(snapshot.title, unknownTitle);
    const QString artist = snapshot.artist.trimmed();
    payload.artist = artist.isEmpty() ? unknownArtist : artist;
    // An album made only of spaces stays absent instead of becoming an empty string.
    if (snapshot.album && !snapshot.album->trimmed().isEmpty())
        payload.album = snapshot.album->trimmed();
    payload.artworkData = snapshot.artworkData;
    payload.lines = LyricShareLine::makeLines(lines);
    payload.currentTime = 0;
    return payload;
}

LyricShareSheet::State LyricShareSheet::state() const {
    // A payload wins over the loading flag. Without one, the flag tells a pending lookup from a
    // finished one that found no lines.
    if (payload_)
        return State::ready;
    return isLoading_ ? State::loading : State::noLines;
}

void LyricShareSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    loadPayload();
}

QCoro::Task<> LyricShareSheet::loadPayload() {
    // The coroutine can outlive the dialog, so after the wait no member may be touched until this
    // pointer has been checked.
    QPointer<LyricShareSheet> self = this;
    // Of two overlapping calls with generations 1 and 2, the first sees 2 when it resumes and
    // gives up, so the latest call publishes its result.
    const quint64 generation = ++generation_;
    // This copy keeps the track alive across the wait even if the dialog is deleted.
    std::shared_ptr<Track> track = track_;
    if (!track) {
        isLoading_ = false;
        showState();
        co_return;
    }
    const double duration = track->duration();
    ModelContext* viewContext = context_.viewContext;
    // A manager of its own, gone when the lookup ends.
    std::unique_ptr<LyricsManager> manager = makeManager_ ? makeManager_() : std::make_unique<LyricsManager>();
    ContentTimelineResolver resolver(*manager);
    QCoro::Task<ContentTimelineResolver::Resolution> resolving =
        resolver.resolve(track.get(), viewContext, ContentTimelineResolver::Consumer::lyricShare, duration);
    const ContentTimelineResolver::Resolution resolution = co_await resolving;
    // The lines are in the resolution by now, so the manager goes before the share view is built.
    manager.reset();
    // The pointer is tested first because reading generation_ needs a living dialog.
    if (!self || generation != generation_)
        co_return;
    payload_ = makePayload(*track, resolution.lines, context_.text(QStringLiteral("track.unknown.title")),
                           context_.text(QStringLiteral("track.unknown.artist")));
    isLoading_ = false;
    showState();
    // Emitted last, so listeners find the payload and the page in place. A missing track or a
    // superseded call returns without it.
    Q_EMIT loaded();
}

void LyricShareSheet::showState() {
    switch (state()) {
        case State::loading:
            stack_->setCurrentWidget(spinnerPage_);
            return;
        case State::noLines:
            stack_->setCurrentWidget(noLinesPage_);
            return;
        case State::ready:
            break;
    }
    // A reload brings a new payload and needs a new view. Deleting the old one also takes it out
    // of the layout, and the pointer is cleared because the maker may be unset or return null.
    delete shareView_;
    shareView_ = nullptr;
    if (shareViewMaker()) {
        shareView_ = shareViewMaker()(*payload_, readyPage_);
        if (shareView_)
            readyPage_->layout()->addWidget(shareView_);
    }
    stack_->setCurrentWidget(readyPage_);
}

}  // namespace corvanel
