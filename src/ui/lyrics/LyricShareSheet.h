#pragma once

#include "ui/kit/AppContext.h"
#include "ui/lyrics/LyricSharePayload.h"

#include <QDialog>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace corvanel {

class LyricsManager;
class Track;

// The sheet that resolves a track's timed lines and hands them, with the
// track's facts, to the lyric share view; a spinner while resolving, a
// notice with Close when the track has no lines.
class LyricShareSheet : public QDialog {
    Q_OBJECT
public:
    enum class State { loading, ready, noLines };
    using ShareViewMaker = std::function<QWidget*(const LyricSharePayload& payload, QWidget* parent)>;
    using ManagerMaker = std::function<std::unique_ptr<LyricsManager>()>;

    // `makeManager` defaults to a manager with the default providers.
    LyricShareSheet(const AppContext& context, std::shared_ptr<Track> track, ManagerMaker makeManager = {},
                    QWidget* parent = nullptr);
    ~LyricShareSheet() override;

    // The share view fills the sheet once it exists; until then nothing
    // should offer the sheet (hasShareView() is false).
    static void setShareViewMaker(ShareViewMaker maker);
    static bool hasShareView();

    // The payload of a resolution's lines; none without lines.
    static std::optional<LyricSharePayload> makePayload(const Track& track, const QList<TimedSubtitleLine>& lines,
                                                        const QString& unknownTitle, const QString& unknownArtist);

    QCoro::Task<> loadPayload();
    State state() const;
    bool isLoading() const { return isLoading_; }
    const std::optional<LyricSharePayload>& payload() const { return payload_; }
    QWidget* shareView() const { return shareView_; }
    Q_SIGNAL void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    AppContext context_;
    std::shared_ptr<Track> track_;
    ManagerMaker makeManager_;
    std::optional<LyricSharePayload> payload_;
    bool isLoading_ = true;
    quint64 generation_ = 0;
    QStackedLayout* stack_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QWidget* noLinesPage_ = nullptr;
    QWidget* readyPage_ = nullptr;
    QWidget* shareView_ = nullptr;
};

}  // namespace corvanel
