/*
 * Keeps one scene object in step with the snapshots it is handed and decides when the widget
 * repaints. show() finds the active scene's entry in a table, reuses or makes the scene, steps it
 * and requests a paint; paintEvent() later draws from the stored environment without stepping.
 * Between snapshots two ticker subscriptions can request paints, one for a running transition and
 * one for a part that moves on its own. show() and clear() both re-evaluate these subscriptions,
 * so they follow the current scene.
 */
#include "ui/stage/StageSceneHostView.h"

#include "ui/kit/FrameTicker.h"

#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

namespace corvanel {

namespace {

// A function-local static is built on first use, so a registration made during static
// initialisation finds a ready table.
QMap<StageSceneID, StageSceneHostView::Entry>& sharedTable() {
    static QMap<StageSceneID, StageSceneHostView::Entry> table;
    return table;
}

double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

}  // namespace

void registerBuiltInStageScenes();

StageSceneHostView::StageSceneHostView(QWidget* parent) : QWidget(parent) {
    // Registration has to come before the copy: table_ is this host's own, so scenes registered
    // afterwards reach only hosts made later.
    registerBuiltInStageScenes();
    table_ = sharedTable();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumHeight(0);
}

StageSceneHostView::~StageSceneHostView() {
    // The tick callbacks capture this, so neither may outlive the widget. An id of 0 means no
    // subscription.
    if (transitionTick_)
        FrameTicker::shared().stop(transitionTick_);
    if (idleTick_)
        FrameTicker::shared().stop(idleTick_);
}

void StageSceneHostView::registerScene(StageSceneID id, const QString& viewType, Factory factory) {
    sharedTable().insert(id, Entry{viewType, std::move(factory)});
}

// Replaces the entry for later lookups only; a live scene with the same view type stays until the
// type changes or clear() runs.
void StageSceneHostView::setScene(StageSceneID id, const QString& viewType, Factory factory) {
    table_.insert(id, Entry{viewType, std::move(factory)});
}

void StageSceneHostView::setFrameCostObserver(std::function<void(double)> observer) {
    costObserver_ = std::move(observer);
}

// Only rows have a floor: a given 2 becomes 3 and a missing value 7, while given columns pass
// through unchanged.
std::pair<int, int> StageSceneHostView::cassetteSize(std::optional<int> columns, std::optional<int> rows) {
    return {columns.value_or(24), std::max(3, rows.value_or(7))};
}

bool StageSceneHostView::usesQuietProfile(const StageContentContext& context) {
    if (context.track.source == StageTrackSnapshot::Source::podcast)
        return true;
    return context.timeline.sourceKind &&
           context.timeline.sourceKind->contains(QLatin1String("transcript"), Qt::CaseInsensitive);
}

void StageSceneHostView::show(const StageSceneHostInput& input) {
    const auto& active = input.snapshot.activeScene;
    // A snapshot without an active scene gets the end iterator too, so the next test covers no
    // scene, an unknown id and an empty factory.
    const auto entry = active ? table_.constFind(active->id) : table_.constEnd();
    if (entry == table_.constEnd() || !entry->factory) {
        clear();
        return;
    }
    env_.renderTime = input.snapshot.renderTime;
    env_.now = FrameTicker::shared().now();
    env_.quality = input.renderQuality;
    env_.reduceMotion = input.reduceMotion;
    env_.presentation = input.presentation;
    env_.tint = input.tint;
    env_.secondaryTint = input.secondaryTint;
    env_.devicePixelRatio = devicePixelRatioF();
    env_.viewSize = QSizeF(size());

    QElapsedTimer timer;
    timer.start();
    // The view type is compared, not the id, so two ids that share a type keep the scene and its
    // accumulated state.
    if (!scene_ || viewType_ != entry->viewType) {
        scene_ = entry->factory();
        viewType_ = entry->viewType;
        ++scenesMade_;
        if (!scene_) {
            clear();
            return;
        }
    }
    StageSceneFrame frame;
    frame.snapshot = input.snapshot;
    frame.composition = input.composition;
    std::tie(frame.cassetteColumns, frame.cassetteRows) =
        cassetteSize(input.cassetteColumnCount, input.cassetteRowCount);
    frame.isQuietProfile = usesQuietProfile(input.snapshot.context);
    frame.showsTonearm = active->id == StageSceneID::turntable;
    frame.isPlaying = input.isPlaying;
    scene_->step(frame, env_);
    // Added up rather than assigned, because Qt can merge several update() calls into one paint.
    // Steps of 1 and 2 ms before a 3 ms paint are reported as 6 ms.
    pendingStepMs_ += elapsedMs(timer);

    if (followsSceneMinimum_)
        setMinimumHeight(scene_->minimumHeight(input.presentation));
    const QString name = scene_->accessibleName();
    if (name != accessibleName())
        setAccessibleName(name);
    update();
    lastShow_ = env_.now;
    followTransition();
    followIdleRepaint();
}

void StageSceneHostView::clear() {
    // Remembered before the reset so that clearing an empty host requests no repaint.
    const bool had = scene_ != nullptr;
    scene_.reset();
    viewType_.clear();
    pendingStepMs_ = 0;
    setMinimumHeight(0);
    followTransition();
    followIdleRepaint();
    if (had)
        update();
}

// Keeps a subscription exactly as long as the scene animates. The callback also ends itself, since
// no further show() may come while playback is paused.
void StageSceneHostView::followTransition() {
    FrameTicker& ticker = FrameTicker::shared();
    const bool animating = scene_ && scene_->isAnimating(ticker.now());
    if (animating && !transitionTick_) {
        transitionTick_ = ticker.start(
            this,
            [this](double now) {
                // The repaint is requested before the check, so the last tick still draws the
                // transition's final state.
                update();
                if (!scene_ || !scene_->isAnimating(now)) {
                    FrameTicker::shared().stop(transitionTick_);
                    transitionTick_ = 0;
                }
            },
            kTransitionFramesPerSecond);
    } else if (!animating && transitionTick_) {
        ticker.stop(transitionTick_);
        transitionTick_ = 0;
    }
}

void StageSceneHostView::followIdleRepaint() {
    // While the stage clock stands (paused) only the turning part is redrawn,
    // each time its rim has moved about a device pixel.
    FrameTicker& ticker = FrameTicker::shared();
    const auto idle = scene_ ? scene_->idleRepaint(QSizeF(size())) : std::nullopt;
    // The negated comparison also turns away a NaN interval.
    if (!idle || !(idle->interval > 0)) {
        if (idleTick_)
            ticker.stop(idleTick_);
        idleTick_ = 0;
        return;
    }
    // An interval of 0.01 s would ask for 100 repaints a second and gets 30; one of 5 s is raised
    // to one a second.
    const double rate = std::clamp(1.0 / idle->interval, 1.0, 30.0);
    // show() comes here on every frame, so an unchanged rate keeps its subscription instead of
    // restarting it.
    if (idleTick_ && std::abs(rate - 1.0 / idleInterval_) < 1e-6)
        return;
    if (idleTick_)
        ticker.stop(idleTick_);
    idleInterval_ = 1.0 / rate;
    idleTick_ = ticker.start(
        this,
        [this](double now) {
            if (!scene_)
                return;
            if (lastShow_ >= 0 && now - lastShow_ < idleInterval_)
                return;  // stage frames are coming and redraw it anyway
            if (const auto part = scene_->idleRepaint(QSizeF(size()))) {
                env_.now = now;
                ++idlePaints_;
                // toAlignedRect() rounds outwards, and the extra pixel on each side covers
                // antialiased edges.
                update(part->rect.toAlignedRect().adjusted(-1, -1, 1, 1));
            }
        },
        rate);
}

void StageSceneHostView::paintEvent(QPaintEvent*) {
    if (!scene_)
        return;
    QElapsedTimer timer;
    timer.start();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painting uses a copy with a fresh `now`, so transitions advance between steps while
    // renderTime stays that of the last step.
    StageFrameEnv env = env_;
    env.now = FrameTicker::shared().now();
    env.devicePixelRatio = painter.device()->devicePixelRatioF();
    scene_->paint(painter, QSizeF(size()), env);
    painter.end();
    ++paints_;
    const double cost = pendingStepMs_ + elapsedMs(timer);
    // Reset so that a repaint without a new step reports its painting cost alone.
    pendingStepMs_ = 0;
    if (costObserver_)
        costObserver_(cost);
}

}  // namespace corvanel
