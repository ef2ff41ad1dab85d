#pragma once

#include "model/AppTheme.h"
#include "model/PlayerStageScenePreference.h"
#include "stage/StageComposition.h"
#include "stage/StageRuntime.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace corvanel {

class StageSceneHostView;

// A live preview of one stage choice in the stage settings: the chosen scene
// on a stage-dark screen over the skin's decoration, fed by a ten-second song of three lines and a
// synthetic spectrum, with the choice's title and a short subtitle. It ticks
// every 0.18 s on the frame ticker while it is on screen, each tick with a
// fresh engine. The scene's clock is the time since the card appeared, so
// histories and impulses keep running when the song loops. 210 px high; the
// scene plays above the title and subtitle, so its lines stay clear of them.
class StageSettingsPreviewCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 210;
    static constexpr double kTickSeconds = 0.18;
    static constexpr double kSongSeconds = 10;

    StageSettingsPreviewCard(PlayerStageScenePreference preference, const AppTheme& skin, QWidget* parent = nullptr);
    ~StageSettingsPreviewCard() override;

    void setPreference(PlayerStageScenePreference preference);
    void setSkin(const AppTheme& skin);
    PlayerStageScenePreference preference() const { return preference_; }

    static const QList<TimedSubtitleLine>& sampleLines();
    // The song's time at `secondsSinceReference` (seconds since 2001-01-01 UTC): its remainder by 10, else 0.
    static double previewTime(double secondsSinceReference);
    // The snapshot of one tick: a fresh engine, the song at previewTime, the
    // preference's scene preferred, `renderTime` as the scene's clock.
    static StageRuntimeSnapshot previewSnapshot(double secondsSinceReference, PlayerStageScenePreference preference,
                                                double renderTime);
    // 32 bins: a slow sine across the spectrum, the seven lowest lifted, the
    // nine highest shimmering; each in 0.06...0.96.
    static QList<double> previewMagnitudes(double t);
    // The show the composed preview plays, built once.
    static const StageComposition& previewComposition();

    StageSceneHostView* host() const { return host_; }
    int ticks() const { return ticks_; }
    bool isTicking() const { return tick_ != 0; }
    // One tick now (tests step the card without the ticker).
    void tick(double secondsSinceReference, double now);
    QSize sizeHint() const override { return QSize(620, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applySkin();
    void startTicking();
    void stopTicking();

    PlayerStageScenePreference preference_;
    AppTheme skin_;
    StageSceneHostView* host_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    int tick_ = 0;
    int ticks_ = 0;
    std::optional<double> appeared_;
};

}  // namespace corvanel
