/*
 * Finds which timed text a track currently has and runs the changes made to it. A lookup tries the
 * user's cached lyrics, then subtitles embedded in the media file, then a saved transcript, then
 * cached online lyrics, and stops at the first that applies. Import, clearing, a picked candidate
 * and editor saves report through finishAction, which announces the result and starts a new
 * lookup, so the snapshot follows the store. Lookups can overlap while one waits on the file; a
 * shared counter decides whose result is kept.
 */
#include "ui/lyrics/LyricsManagementModel.h"

#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsManager.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/files/RegularFile.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "ui/lyrics/LyricsManagementLogic.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace corvanel {

// Starts with an empty snapshot and looks nothing up; the owner calls refreshSource when it wants
// the real source.
LyricsManagementModel::LyricsManagementModel(std::shared_ptr<Track> track, LyricsManager* lyrics, ModelContext* store,
                                             QObject* parent)
    : QObject(parent),
      track_(std::move(track)),
      lyrics_(lyrics),
      store_(store),
      snapshot_(LyricsSourceSnapshot::empty()) {
    if (lyrics_)
        resolver_ = std::make_unique<ContentTimelineResolver>(*lyrics_);
}

// Defined here because unique_ptr needs the complete ContentTimelineResolver to delete it, and the
// header only declares that class.
LyricsManagementModel::~LyricsManagementModel() = default;

LyricsManager* LyricsManagementModel::lyrics() const { return lyrics_; }

bool LyricsManagementModel::canClearLyrics() const { return LyricsManagementLogic::canClearLyrics(snapshot_); }
Lyrics::Origin LyricsManagementModel::editorOrigin() const { return LyricsManagementLogic::editorOrigin(snapshot_); }
QString LyricsManagementModel::previewText() const { return LyricsManagementLogic::previewText(snapshot_); }

void LyricsManagementModel::setRefreshing(bool refreshing) {
    isRefreshing_ = refreshing;
    Q_EMIT sourceChanged();
}

QCoro::Task<> LyricsManagementModel::refreshSource() {
    QPointer<LyricsManagementModel> self = this;
    // Say lookup 1 is waiting on the file when lookup 2 starts: the counter is then 2, so 1 is
    // dropped in storeSnapshot and the refreshing state lasts until 2 stores.
    const quint64 generation = ++refreshGeneration_;
    setRefreshing(true);
    if (!lyrics_ || !track_) {
        storeSnapshot(LyricsSourceSnapshot::empty(), generation);
        co_return;
    }
    const std::optional<Lyrics> cached = lyrics_->cacheStore().cachedLyrics(*track_);
    const double duration = track_->duration();
    // The user's own lyrics win outright, so the media file is not read for them.
    if (cached && cached->origin != Lyrics::Origin::online) {
        storeSnapshot(LyricsSourceSnapshot(*cached, duration), generation);
        co_return;
    }
    // Passed along with embedded or transcript lines too. At this point it is either online or
    // empty, so canClearLyrics answers no for those snapshots.
    const std::optional<Lyrics::Origin> cachedOrigin =
        cached ? std::optional<Lyrics::Origin>(cached->origin) : std::nullopt;
    QCoro::Task<QList<TimedSubtitleLine>> loading = loadEmbeddedSubtitleLines();
    QList<TimedSubtitleLine> embedded = co_await loading;
    // The model may have been destroyed during the wait; members must not be touched before this
    // check.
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

void LyricsManagementModel::storeSnapshot(LyricsSourceSnapshot snapshot, quint64 generation) {
    // An older lookup finishing after a newer one started would show stale lines.
    if (generation != refreshGeneration_)
        return;
    snapshot_ = std::move(snapshot);
    // The snapshot is replaced before this call, because sourceChanged listeners read it straight
    // away.
    setRefreshing(false);
    Q_EMIT sourceRefreshed();
}

QCoro::Task<QList<TimedSubtitleLine>> LyricsManagementModel::loadEmbeddedSubtitleLines() {
    if (!track_ || !resolver_)
        co_return QList<TimedSubtitleLine>{};
    std::optional<ResolvedFileURL> resolved = track_->resolvedFileURL();
    if (!resolved)
        co_return QList<TimedSubtitleLine>{};
    // An unknown duration goes to the resolver as 0.
    const double duration = LyricsManagementLogic::positiveDuration(track_.get()).value_or(0);
    QList<TimedSubtitleLine> lines;
    if (resolved->url.isLocalFile()) {
        QCoro::Task<QList<TimedSubtitleLine>> loading = resolver_->loadEmbeddedLines(resolved->url, duration);
        lines = co_await loading;
    }
    // Runs after the wait, since the file is read during it, and also for a URL that is not local,
    // so access gained above is given back on both paths.
    if (resolved->stopAccessing)
        resolved->stopAccessing();
    co_return lines;
}

QList<TimedSubtitleLine> LyricsManagementModel::loadSavedTranscriptLines() {
    if (!track_ || track_->id().isNull() || !store_)
        return {};
    QString error;
    // The column name is quoted because ORDER is an SQL keyword.
    const auto segments = store_->fetch<LearningSegment>(
        FetchRequest{QStringLiteral("trackID = ?1"), {uuidText(track_->id())}, QStringLiteral("\"order\""), -1},
        &error);
    // A failed fetch counts as no transcript, and the lookup moves on to online lyrics.
    if (!error.isEmpty())
        return {};
    return EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(segments);
}

void LyricsManagementModel::importFile(const QString& path) {
    if (!lyrics_ || !track_)
        return;
    QPointer<LyricsManagementModel> self = this;
    const auto done = [self](bool ok) {
        if (self)
            self->finishAction(ok ? QStringLiteral("ios.lyricsManagement.importSuccess")
                                  : QStringLiteral("ios.lyricsManagement.importFailed"));
    };
    // suffix() takes what follows the last dot, so "song.live.TXT" gives "TXT" and is treated as
    // plain text.
    if (LyricsManagementLogic::isPlainTextExtension(QFileInfo(path).suffix())) {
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

void LyricsManagementModel::importPlainTextLyrics(const QString& path, std::function<void(bool)> done) {
    const std::optional<double> duration = LyricsManagementLogic::positiveDuration(track_.get());
    auto* watcher = new QFutureWatcher<QList<TimedSubtitleLine>>(this);
    QPointer<LyricsManagementModel> self = this;
    // Connected before setFuture so that a quickly finished read cannot be missed. The handler
    // runs on the model's thread, so saving happens there and only reading and parsing are in the
    // background.
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QList<TimedSubtitleLine> lines = watcher->result();
        if (!self)
            return;
        bool ok = false;
        // No lines, from an unreadable or an empty file alike, leaves ok false and nothing stored.
        if (!lines.isEmpty() && self->lyrics_ && self->track_)
            ok = self->lyrics_->saveUserLyrics(lines, *self->track_, Lyrics::Origin::manualImport, std::nullopt);
        done(ok);
    });
    watcher->setFuture(
        QtConcurrent::run([path, duration] { return LyricsManagementLogic::readPlainTextLines(path, duration); }));
}

void LyricsManagementModel::clearLyrics() {
    if (!lyrics_ || !track_)
        return;
    const bool ok = lyrics_->clearUserLyrics(*track_);
    finishAction(ok ? QStringLiteral("ios.lyricsManagement.cleared")
                    : QStringLiteral("ios.lyricsManagement.actionFailed"));
}

bool LyricsManagementModel::applyCandidate(const Lyrics& candidate) {
    if (!lyrics_ || !track_)
        return false;
    if (!lyrics_->applyLyricsCandidate(candidate, *track_)) {
        // Nothing was stored: the search stays open for another pick.
        finishAction(QStringLiteral("ios.lyricsManagement.actionFailed"));
        return false;
    }
    // Comes first so that a listener can close its search sheet before the notice appears.
    Q_EMIT candidateApplied();
    finishAction(QStringLiteral("ios.lyricsManagement.candidateApplied"));
    return true;
}

void LyricsManagementModel::editorSaved(bool ok) {
    finishAction(ok ? QStringLiteral("ios.lyricsEditor.savedNotice")
                    : QStringLiteral("ios.lyricsManagement.actionFailed"));
}

void LyricsManagementModel::finishAction(const QString& noticeKey) {
    // A listener may destroy the model while handling the signal.
    QPointer<LyricsManagementModel> self = this;
    Q_EMIT actionFinished(noticeKey);
    // Not tied to the caller: the lookup checks the model after each wait.
    if (self)
        refreshSource();
}

}  // namespace corvanel
