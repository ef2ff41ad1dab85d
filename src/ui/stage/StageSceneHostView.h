#pragma once

#include "stage/StageSceneID.h"
#include "ui/stage/StageScene.h"
#include "ui/stage/StageSceneHost.h"

#include <QElapsedTimer>
#include <QMap>
#include <QWidget>
#include <functional>
#include <memory>

namespace corvanel {

// The widget that shows the active scene of each snapshot. A table maps scene
// ids to a view type and a factory; the scene object lives while the view type
// stays (the disc and the turntable share one) and is made anew on a switch.
// The snapshot's render time is the scene's frame time. While a scene's
// transition runs, the host repaints (without stepping) at most 30 times a
// second. It takes no mouse input. Main thread.
class StageSceneHostView : public QWidget, public StageSceneHost {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<StageScene>()>;
    struct Entry {
        QString viewType;
        Factory factory;
    };
    static constexpr int kTransitionFramesPerSecond = 30;

    explicit StageSceneHostView(QWidget* parent = nullptr);
    ~StageSceneHostView() override;

    // The scenes every new host knows; later issues add theirs.
    static void registerScene(StageSceneID id, const QString& viewType, Factory factory);
    // This host's table only (tests).
    void setScene(StageSceneID id, const QString& viewType, Factory factory);

    using QWidget::show;
    void show(const StageSceneHostInput& input) override;
    void clear() override;
    // A host placed by hand (the settings preview) keeps the height it is
    // given instead of growing to the scene's minimum over its neighbours.
    void setFollowsSceneMinimum(bool follows) { followsSceneMinimum_ = follows; }
    void setFrameCostObserver(std::function<void(double milliseconds)> observer) override;

    // The cassette meter's size: 24 × 7 unless given, rows at least 3.
    static std::pair<int, int> cassetteSize(std::optional<int> columns, std::optional<int> rows);
    // Spoken content: a podcast, or a timeline taken from a transcript.
    static bool usesQuietProfile(const StageContentContext& context);

    const StageScene* scene() const { return scene_.get(); }
    QString viewType() const { return viewType_; }
    const StageFrameEnv& env() const { return env_; }
    int paints() const { return paints_; }
    int scenesMade() const { return scenesMade_; }
    bool isRepaintingTransition() const { return transitionTick_ != 0; }
    // A part of the scene turns on its own and is repainted between frames.
    bool isRepaintingIdlePart() const { return idleTick_ != 0; }
    int idlePaints() const { return idlePaints_; }
    QSize sizeHint() const override { return QSize(640, 360); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followTransition();
    void followIdleRepaint();

    QMap<StageSceneID, Entry> table_;
    std::unique_ptr<StageScene> scene_;
    QString viewType_;
    StageFrameEnv env_;
    std::function<void(double)> costObserver_;
    double pendingStepMs_ = 0;
    int paints_ = 0;
    int scenesMade_ = 0;
    int transitionTick_ = 0;
    int idleTick_ = 0;
    double idleInterval_ = 0;
    double lastShow_ = -1;
    int idlePaints_ = 0;
    bool followsSceneMinimum_ = true;
};

}  // namespace corvanel
