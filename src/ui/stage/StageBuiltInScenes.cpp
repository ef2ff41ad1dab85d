/*
 * Ties scene identifiers to a name and a factory in the host view's registry. The factories
 * capture nothing and build a scene only when they are called, so registering creates no scene and
 * loads none of its resources. Two identifiers may share a name and a class, as the disc and the
 * turntable do. A further built-in scene needs its header above and an entry in the lambda below.
 */
#include "ui/stage/AuroraFlowScene.h"
#include "ui/stage/BeatFireworksScene.h"
#include "ui/stage/CassetteLEDScene.h"
#include "ui/stage/ComposedStageScene.h"
#include "ui/stage/DiscSpectrumScene.h"
#include "ui/stage/LuminousLyricsScene.h"
#include "ui/stage/LyricStageScene.h"
#include "ui/stage/PosterLyricsScene.h"
#include "ui/stage/RippleRingsScene.h"
#include "ui/stage/StageLightsScene.h"
#include "ui/stage/SubtitleSpotlightScene.h"
#include "ui/stage/StageSceneHostView.h"

namespace corvanel {

// The scenes this module draws; registered once, before the first host.
void registerBuiltInStageScenes() {
    // The initializer of a function-local static runs once, on the first call, and the language
    // guards it against concurrent first calls. Calling the function again therefore registers
    // nothing twice.
    static const bool done = [] {
        // The identifier comes first, then the name, then the factory, which hands ownership of a
        // new scene to its caller.
        StageSceneHostView::registerScene(StageSceneID::aiComposed, QStringLiteral("composed"),
                                          [] { return std::make_unique<ComposedStageScene>(); });
        StageSceneHostView::registerScene(StageSceneID::auroraFlow, QStringLiteral("aurora"),
                                          [] { return std::make_unique<AuroraFlowScene>(); });
        StageSceneHostView::registerScene(StageSceneID::luminousLyrics, QStringLiteral("luminous"),
                                          [] { return std::make_unique<LuminousLyricsScene>(); });
        StageSceneHostView::registerScene(StageSceneID::cassetteLED, QStringLiteral("cassette"),
                                          [] { return std::make_unique<CassetteLEDScene>(); });
        StageSceneHostView::registerScene(StageSceneID::beatFireworks, QStringLiteral("fireworks"),
                                          [] { return std::make_unique<BeatFireworksScene>(); });
        // One view type for both: the disc keeps turning across a switch.
        StageSceneHostView::registerScene(StageSceneID::discSpectrum, QStringLiteral("disc"),
                                          [] { return std::make_unique<DiscSpectrumScene>(); });
        // The same name as the entry above is what marks the two as one view type; giving this one
        // a name of its own would separate them.
        StageSceneHostView::registerScene(StageSceneID::turntable, QStringLiteral("disc"),
                                          [] { return std::make_unique<DiscSpectrumScene>(); });
        StageSceneHostView::registerScene(StageSceneID::rippleRings, QStringLiteral("ripples"),
                                          [] { return std::make_unique<RippleRingsScene>(); });
        StageSceneHostView::registerScene(StageSceneID::stageLights, QStringLiteral("lights"),
                                          [] { return std::make_unique<StageLightsScene>(); });
        StageSceneHostView::registerScene(StageSceneID::lyricStage, QStringLiteral("lyrics"),
                                          [] { return std::make_unique<LyricStageScene>(); });
        StageSceneHostView::registerScene(StageSceneID::posterLyrics, QStringLiteral("poster"),
                                          [] { return std::make_unique<PosterLyricsScene>(); });
        StageSceneHostView::registerScene(StageSceneID::subtitleSpotlight, QStringLiteral("spotlight"),
                                          [] { return std::make_unique<SubtitleSpotlightScene>(); });
        // The value itself carries no meaning; it only gives the static something to hold.
        return true;
    }();
    Q_UNUSED(done);
}

}  // namespace corvanel
