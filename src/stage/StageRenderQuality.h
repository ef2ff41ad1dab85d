#pragma once

namespace corvanel {

// The render budget the stage host hands its scenes.
struct StageRenderQuality {
    int maximumFramesPerSecond = 15;
    double particleScale = 0.75;
    double glowScale = 0.75;
    int maximumComposedLayers = 4;
    int historyStride = 2;
    bool allowsExpensiveCompositing = true;
    bool operator==(const StageRenderQuality&) const = default;

    // 0 when nothing is drawn (no frames, no particles, no count); otherwise
    // the larger of `minimum` and ⌊particleScale × count⌋.
    int scaledCount(int count, int minimum) const;
};

}  // namespace corvanel
