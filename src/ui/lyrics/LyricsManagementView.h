#pragma once

#include "ui/kit/AppContext.h"
#include "lyrics/Lyrics.h"
#include "transcription/TimedSubtitleLine.h"
#include "ui/lyrics/LyricsSourceSnapshot.h"

#include <QDialog>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace corvanel {

class ContentTimelineResolver;
class LyricsManager;
class LyricsActionButton;
class LyricsEditorView;
class LyricsSearchView;
class Track;

// The sheet in which the user manages one track's timed text: the current
// source at a glance, a new online search, import of a lyric, subtitle or
// text file, the editor and, for the user's own lyrics, clearing. Every
// action ends with a notice, `onChanged` and a fresh look at the source.
class LyricsManagementView : public QDialog {
    Q_OBJECT
public:
    LyricsManagementView(const AppContext& context, std::shared_ptr<Track> track, LyricsManager* lyrics,
                         bool startsInSearch, std::function<void()> onChanged, QWidget* parent = nullptr);
    ~LyricsManagementView() override;

    // File types the import panel offers (extensions without the dot).
    static QStringList importContentTypes();
    static bool isPlainTextExtension(const QString& extension);

    bool canClearLyrics() const;
    Lyrics::Origin editorOrigin() const;
    QString trackSubtitle() const;
    QString previewText() const;

    // Looks at the track's sources again; only the latest of overlapping
    // lookups stores its snapshot and ends the refreshing state.
    QCoro::Task<> refreshSource();
    QCoro::Task<QList<TimedSubtitleLine>> loadEmbeddedSubtitleLines();
    QList<TimedSubtitleLine> loadSavedTranscriptLines();

    void importLyricsFile();
    // Reads, parses and stores a text file off the main thread; `done(ok)`.
    void importPlainTextLyrics(const QString& path, std::function<void(bool)> done);
    void importFile(const QString& path);
    void clearLyrics();
    void applyCandidate(const Lyrics& candidate);
    void finishAction(const std::optional<QString>& notice);
    void openSearch();
    void openEditor();

    const LyricsSourceSnapshot& sourceSnapshot() const { return snapshot_; }
    bool isRefreshing() const { return isRefreshing_; }
    std::optional<QString> noticeText() const { return noticeText_; }
    void dismissNotice();
    LyricsSearchView* searchSheet() const;
    LyricsEditorView* editorSheet() const;
    QMessageBox* noticeAlert() const;
    // Emitted when a lookup has stored its snapshot (tests wait on it).
    Q_SIGNAL void sourceRefreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildPanels();
    void updateSourceRow();
    void setRefreshing(bool refreshing);
    void storeSnapshot(LyricsSourceSnapshot snapshot, quint64 generation);
    void showNotice(const QString& text);

    AppContext context_;
    std::shared_ptr<Track> track_;
    QPointer<LyricsManager> lyrics_;
    bool startsInSearch_;
    std::function<void()> onChanged_;
    std::unique_ptr<ContentTimelineResolver> resolver_;
    LyricsSourceSnapshot snapshot_;
    bool isRefreshing_ = false;
    int runningRefreshes_ = 0;
    quint64 refreshGeneration_ = 0;
    bool appeared_ = false;
    std::optional<QString> noticeText_;
    QPointer<LyricsSearchView> search_;
    QPointer<LyricsEditorView> editor_;
    QPointer<QMessageBox> alert_;
    QVBoxLayout* panels_ = nullptr;
    QLabel* sourceIcon_ = nullptr;
    QLabel* sourceLabel_ = nullptr;
    QLabel* lineCount_ = nullptr;
    QWidget* sourceSpinner_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* clearPanel_ = nullptr;
};

}  // namespace corvanel
