#include "ui/stage/AuroraFlowScene.h"
#include "ui/stage/ComposedStageScene.h"
#include "ui/stage/LuminousLyricsScene.h"
#include "ui/stage/StageSceneHostView.h"

namespace corvanel {

// The scenes this module draws; registered once, before the first host.
void registerBuiltInStageScenes() {
    static const bool done = [] {
        StageSceneHostView::registerScene(StageSceneID::aiComposed, QStringLiteral("composed"),
                                          [] { return std::make_unique<ComposedStageScene>(); });
        StageSceneHostView::registerScene(StageSceneID::auroraFlow, QStringLiteral("aurora"),
                                          [] { return std::make_unique<AuroraFlowScene>(); });
        StageSceneHostView::registerScene(StageSceneID::luminousLyrics, QStringLiteral("luminous"),
                                          [] { return std::make_unique<LuminousLyricsScene>(); });
        return true;
    }();
    Q_UNUSED(done);
}

}  // namespace corvanel
