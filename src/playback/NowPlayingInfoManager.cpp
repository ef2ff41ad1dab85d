/*
 * Keeps the desktop's Now Playing entry in step with the player. A full update builds a fresh
 * entry from the track and publishes it without a picture; the smaller updates read the entry back
 * from center_, change their fields in the copy and publish that, and change no entry when there
 * is none. The text fields depend on the subtitle line at the position, so position updates also
 * look for a change of line. Artwork is decoded on a serial queue and posted back to the main
 * thread, where artworkGeneration_ decides whether it still belongs to the current entry.
 */
#include "playback/NowPlayingInfoManager.h"

#include "model/Track.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/desktop/MprisService.h"
#include "platform/files/AppPaths.h"
#include "platform/media/ArtworkJPEG.h"
#include "platform/notify/Console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <cmath>

namespace corvanel {
namespace {

double sanitizedPosition(double v) { return std::isfinite(v) && v >= 0 ? v : 0.0; }
bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// A number as the log lines write it: shortest form, whole numbers with ".0".
QString decimal(double v) {
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    // 12 becomes "12.0", while 12.5, exponent forms, infinities and NaN stay as they are.
    if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString trimmedOr(const QString& text, const QString& fallback) {
    const QString t = text.trimmed();
    return t.isEmpty() ? fallback : t;
}

}  // namespace

double firstFinitePositiveDouble(double a, double b, double c) {
    if (finitePositive(a))
        return a;
    if (finitePositive(c))
        return c;
    if (finitePositive(b))
        return b;
    return 0;
}

NowPlayingInfoManager::NowPlayingInfoManager(NowPlayingInfoCenter& center, QObject* parent)
    : QObject(parent),
      center_(center),
      artworkQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.artwork-decode"))) {}

NowPlayingInfoManager& NowPlayingInfoManager::shared() {
    // Kept by pointer and not deleted, so no static destructor takes the manager down at process
    // exit.
    static NowPlayingInfoManager* manager = new NowPlayingInfoManager(MprisService::system().nowPlaying());
    return *manager;
}

NowPlayingInfoManager::~NowPlayingInfoManager() {
    ++artworkGeneration_;
    artworkQueue_.reset();  // waits for a decode under way
}

QString NowPlayingInfoManager::artworkFolder() { return AppPaths::cacheDir() + QStringLiteral("/NowPlaying"); }

// The loop goes from byte 7 down to byte 0, so the first byte ends up lowest: an id starting 01 02
// followed by six zero bytes gives 0x0201 = 513.
quint64 NowPlayingInfoManager::persistentID(const QUuid& id) {
    if (id.isNull())
        return 0;
    const QByteArray bytes = id.toRfc4122();
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

// Reads the lines from subtitleLines_, so a caller that changes track or lines must update that
// field first.
StageContentContext NowPlayingInfoManager::makeContext(const Track& track, double playbackTime) const {
    return StageContentContext{StageTrackSnapshot(track), StageTimelineSnapshot{subtitleLines_, std::nullopt},
                               sanitizedPosition(playbackTime), LearningSubtitleDisplayMode::original};
}

void NowPlayingInfoManager::applyTextFields(NowPlayingInfo& entry, const StageContentContext& context) const {
    const QString title = trimmedOr(context.track.title, QStringLiteral("Unknown Title"));
    const QString artist = trimmedOr(context.track.artist, QStringLiteral("Unknown Artist"));
    const QString album = context.track.album.value_or(QString()).trimmed();
    const auto visible = context.visibleSubtitle();
    const QString line = visible ? visible->primaryText.trimmed() : QString();
    // With a line "Hello" for the track "Lesson" by "Ann", the entry reads Hello / Lesson / Ann
    // and the album is left out. A blank line counts as no line and brings the normal fields back.
    if (!line.isEmpty()) {
        entry.title = line;
        entry.artist = title;
        entry.albumTitle = artist;
    } else {
        entry.title = title;
        entry.artist = artist;
        entry.albumTitle = album;
    }
}

void NowPlayingInfoManager::updateNowPlaying(const std::shared_ptr<Track>& track, double elapsed, double duration,
                                             double rate) {
    if (!track) {
        clearNowPlaying();
        return;
    }
    if (!currentTrack_ || currentTrack_->id() != track->id()) {
        // The old track's lines must go before makeContext below, or the new track could show one
        // of them as its title. An update for the same track keeps its lines.
        subtitleTrackID_.reset();
        subtitleLines_.clear();
        currentStageContext_.reset();
    }
    currentTrack_ = track;
    const double position = sanitizedPosition(elapsed);
    const double ownDuration = finitePositive(track->duration()) ? track->duration() : 0.0;
    const double length = finitePositive(duration) ? duration : ownDuration;

    currentStageContext_ = makeContext(*track, position);
    const auto visible = currentStageContext_->visibleSubtitle();
    // Remembered so that refreshSubtitleFields can tell whether a later position shows a different
    // line.
    currentSubtitleText_ = visible ? std::optional<QString>(visible->primaryText) : std::nullopt;

    // Built from nothing rather than from the published entry, so the previous picture and texts
    // do not carry over.
    NowPlayingInfo entry;
    applyTextFields(entry, *currentStageContext_);
    entry.elapsedPlaybackTime = position;
    entry.playbackDuration = length;
    entry.playbackRate = rate;
    const quint64 id = persistentID(track->id());
    entry.persistentID = id;
    center_.setNowPlayingInfo(entry);

    // The picture follows when it has been decoded and written.
    ++artworkGeneration_;
    // The generation has moved on even when this track has no artwork, so a decode still running
    // for the last entry cannot add its picture to this one.
    if (currentStageContext_->track.artworkData)
        startArtwork(*currentStageContext_->track.artworkData, id);

    if (likeStateUpdater_)
        likeStateUpdater_();
    center_.setPlaybackState(rate > 0 ? NowPlayingPlaybackState::playing : NowPlayingPlaybackState::paused);
    Console::print(QStringLiteral("🎵 NowPlayingInfo updated: ") +
                   (track->title().isNull() ? QStringLiteral("Unknown") : track->title()) + QStringLiteral(" - ") +
                   (rate > 0 ? QStringLiteral("Playing") : QStringLiteral("Paused")));
}

void NowPlayingInfoManager::startArtwork(const QByteArray& data, quint64 id) {
    // The generation and folder are copied here because the job runs on the artwork queue, while
    // the members belong to the main thread. The job only carries self along; it is tested and
    // used back on the main thread.
    const quint64 generation = artworkGeneration_;
    const QString folder = artworkFolder();
    QPointer<NowPlayingInfoManager> self(this);
    artworkQueue_->async([self, data, id, generation, folder] {
        std::optional<QString> written;
        if (const auto image = makeArtworkImage(data, kArtworkPixelSize)) {
            if (const auto jpeg = makeJPEGData(*image, 0.86); jpeg && AppPaths::ensureDir(folder)) {
                // One file per track; clients may still read the last one.
                const QString path = folder + QStringLiteral("/artwork-%1.jpg").arg(id, 16, 16, QLatin1Char('0'));
                // QSaveFile puts the new data in place only on commit, so a client reading the
                // path does not meet a half-written picture. The name holds the id as 16 hex
                // digits: 513 gives artwork-0000000000000201.jpg.
                QSaveFile file(path);
                if (file.open(QIODevice::WriteOnly) && file.write(*jpeg) == jpeg->size() && file.commit())
                    written = path;
            }
        }
        if (!written)
            return;  // no picture: the entry keeps none
        // Posted to the application object, not to the manager, which may be gone by the time the
        // decode ends; the QPointer is then null and the job returns.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, path = *written] {
                if (!self || generation != self->artworkGeneration_)
                    return;
                // Read again instead of captured with the job, because position, rate or subtitle
                // may have changed during the decode and must not be set back.
                auto entry = self->center_.nowPlayingInfo();
                if (!entry)
                    return;
                entry->artworkFile = path;
                self->center_.setNowPlayingInfo(entry);
            },
            Qt::QueuedConnection);
    });
}

void NowPlayingInfoManager::clearNowPlaying() {
    // Makes a decode still under way stale, so its picture cannot reach an entry published after
    // this one is cleared.
    ++artworkGeneration_;
    center_.setNowPlayingInfo(std::nullopt);
    currentTrack_.reset();
    currentStageContext_.reset();
    subtitleTrackID_.reset();
    currentSubtitleText_.reset();
    subtitleLines_.clear();
    center_.setPlaybackState(NowPlayingPlaybackState::stopped);
    Console::print(QStringLiteral("🎵 NowPlayingInfo cleared"));
}

void NowPlayingInfoManager::updateSubtitleLines(const std::optional<QUuid>& trackID,
                                                const QList<TimedSubtitleLine>& lines, double playbackTime) {
    // Lines for a track other than the current one are dropped, as when a transcript arrives after
    // the player has moved on. Without a track id the lines are accepted as they come.
    if (trackID && (!currentTrack_ || currentTrack_->id().isNull() || currentTrack_->id() != *trackID))
        return;
    auto sameIDs = [&] {
        if (lines.size() != subtitleLines_.size())
            return false;
        // Only the ids are compared, in order; a list with the same ids counts as unchanged and
        // the stored copies stay in use.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].id() != subtitleLines_[i].id())
                return false;
        return true;
    };
    if (subtitleTrackID_ == trackID && sameIDs()) {
        auto entry = center_.nowPlayingInfo();
        if (!entry)
            return;
        // Same lines, so only the position can have changed the visible one; the text fields are
        // rewritten only if it did.
        refreshSubtitleFields(false, *entry, playbackTime);
        center_.setNowPlayingInfo(entry);
        return;
    }
    subtitleTrackID_ = trackID;
    // Stored before the entry is looked up, since refreshSubtitleFields reads the lines from this
    // field.
    subtitleLines_ = lines;
    auto entry = center_.nowPlayingInfo();
    if (!entry)
        return;
    refreshSubtitleFields(true, *entry, playbackTime);
    center_.setNowPlayingInfo(entry);
}

// Works on the caller's copy of the entry, which the caller must publish. Returns true when the
// text fields were rewritten; without force, an unchanged line leaves them alone, though the stage
// context still moves to the new position.
bool NowPlayingInfoManager::refreshSubtitleFields(bool force, NowPlayingInfo& entry, double playbackTime) {
    if (!currentTrack_)
        return false;
    currentStageContext_ = makeContext(*currentTrack_, playbackTime);
    const auto visible = currentStageContext_->visibleSubtitle();
    const std::optional<QString> text = visible ? std::optional<QString>(visible->primaryText) : std::nullopt;
    if (!force && text == currentSubtitleText_)
        return false;
    currentSubtitleText_ = text;
    applyTextFields(entry, *currentStageContext_);
    return true;
}

void NowPlayingInfoManager::updatePlaybackState(bool isPlaying, std::optional<double> elapsed, double rate) {
    auto entry = center_.nowPlayingInfo();
    if (!entry) {
        Console::print(QStringLiteral("⚠️ NowPlayingInfo: No info to update playback state"));
        return;
    }
    entry->playbackRate = isPlaying ? rate : 0.0;
    // Without an elapsed time, both the position and the subtitle line of the entry stay as they
    // were.
    if (elapsed) {
        const double position = sanitizedPosition(*elapsed);
        entry->elapsedPlaybackTime = position;
        refreshSubtitleFields(false, *entry, position);
    }
    // 0 is not a usable duration, so this keeps the entry's own length, or takes the track's when
    // the entry has none.
    applyDuration(*entry, 0);
    center_.setNowPlayingInfo(entry);
    center_.setPlaybackState(isPlaying ? NowPlayingPlaybackState::playing : NowPlayingPlaybackState::paused);
    // A missing elapsed time is logged as "-1.0s".
    Console::print(QStringLiteral("🎵 NowPlayingInfo playback state: ") +
                   (isPlaying ? QStringLiteral("Playing") : QStringLiteral("Paused")) + QStringLiteral(" at ") +
                   decimal(elapsed.value_or(-1.0)) + QStringLiteral("s"));
}

void NowPlayingInfoManager::updateElapsedTime(double elapsed, double duration) {
    auto entry = center_.nowPlayingInfo();
    if (!entry)
        return;
    const double position = sanitizedPosition(elapsed);
    entry->elapsedPlaybackTime = position;
    refreshSubtitleFields(false, *entry, position);
    applyDuration(*entry, duration);
    center_.setNowPlayingInfo(entry);
}

void NowPlayingInfoManager::applyDuration(NowPlayingInfo& entry, double duration) const {
    const double existing = entry.playbackDuration.value_or(0.0);
    const double own = currentTrack_ ? currentTrack_->duration() : 0.0;
    // The first finite value above 0 wins: with 0 given, nothing in the entry and a track of 240
    // seconds, the entry gets 240. If none qualifies, the entry's duration is left untouched.
    for (const double candidate : {duration, existing, own}) {
        if (finitePositive(candidate)) {
            entry.playbackDuration = candidate;
            return;
        }
    }
}

}  // namespace corvanel
