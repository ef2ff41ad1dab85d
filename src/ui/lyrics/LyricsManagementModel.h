#pragma once

#include "lyrics/Lyrics.h"
#include "transcription/TimedSubtitleLine.h"
#include "ui/lyrics/LyricsSourceSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace corvanel {

class ContentTimelineResolver;
class LyricsManager;
class ModelContext;
class Track;

// What the lyrics management sheet shows of one track's timed text and the
// changes it makes: the current source (looked up again after every change),
// import of a lyric, subtitle or text file, clearing, a picked candidate and
// the editor's saves. Each change ends with `actionFinished` and its notice's
// text key; without a track or a manager nothing happens. Main thread.
class LyricsManagementModel : public QObject {
    Q_OBJECT
public:
    // `store`: where saved transcripts are read (none: no transcripts).
    LyricsManagementModel(std::shared_ptr<Track> track, LyricsManager* lyrics, ModelContext* store,
                          QObject* parent = nullptr);
    ~LyricsManagementModel() override;

    const std::shared_ptr<Track>& track() const { return track_; }
    LyricsManager* lyrics() const;
    const LyricsSourceSnapshot& sourceSnapshot() const { return snapshot_; }
    bool isRefreshing() const { return isRefreshing_; }
    bool canClearLyrics() const;
    Lyrics::Origin editorOrigin() const;
    QString previewText() const;

    // Looks at the track's sources again; only the latest of overlapping
    // lookups stores its snapshot and ends the refreshing state.
    QCoro::Task<> refreshSource();
    QCoro::Task<QList<TimedSubtitleLine>> loadEmbeddedSubtitleLines();
    QList<TimedSubtitleLine> loadSavedTranscriptLines();

    // A text file is read here, off the main thread; the other types go to
    // the lyrics manager.
    void importFile(const QString& path);
    // Reads, parses and stores a text file off the main thread; `done(ok)`.
    void importPlainTextLyrics(const QString& path, std::function<void(bool)> done);
    void clearLyrics();
    // True when stored; `candidateApplied` then comes before the notice.
    bool applyCandidate(const Lyrics& candidate);
    // The editor's answer to a save.
    void editorSaved(bool ok);

Q_SIGNALS:
    // The snapshot or the refreshing state changed.
    void sourceChanged();
    // A lookup has stored its snapshot (tests wait on it).
    void sourceRefreshed();
    void candidateApplied();
    void actionFinished(const QString& noticeKey);

private:
    void setRefreshing(bool refreshing);
    void storeSnapshot(LyricsSourceSnapshot snapshot, quint64 generation);
    void finishAction(const QString& noticeKey);

    std::shared_ptr<Track> track_;
    QPointer<LyricsManager> lyrics_;
    ModelContext* store_;
    std::unique_ptr<ContentTimelineResolver> resolver_;
    LyricsSourceSnapshot snapshot_;
    bool isRefreshing_ = false;
    quint64 refreshGeneration_ = 0;
};

}  // namespace corvanel
