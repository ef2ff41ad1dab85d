/*
 * Holds the decisions of the stage pane as static functions without state, so the view only reads
 * the stored text, asks here and draws. The other rules build on current, which turns optional
 * text into a definite choice; the switch state and the scene to enable both follow from it. The
 * grid's order, icons, captions and column count are decided here too.
 */
#include "ui/preferences/StagePreferencesModel.h"

#include <algorithm>

namespace corvanel {

using P = PlayerStageScenePreference;

// Built once and shared by reference. A stored subtitleSpotlight is valid but has no cell, so the
// grid then shows nothing checked.
const QList<PlayerStageScenePreference>& StagePreferencesModel::cells() {
    static const QList<P> list{P::automatic,    P::aiComposed,    P::lyricStage,  P::luminousLyrics,
                               P::discSpectrum, P::turntable,     P::cassetteLED, P::beatFireworks,
                               P::rippleRings,  P::stageLights,   P::posterLyrics, P::auroraFlow};
    return list;
}

// A name need not be in the icon table: the cell swaps a missing one for "sparkles".
QString StagePreferencesModel::symbolName(PlayerStageScenePreference preference) {
    switch (preference) {
    case P::automatic: return QStringLiteral("wand.and.sparkles");
    case P::aiComposed: return QStringLiteral("sparkles.rectangle.stack");
    case P::lyricStage: return QStringLiteral("music.mic");
    case P::luminousLyrics: return QStringLiteral("textformat.abc.dottedunderline");
    case P::discSpectrum: return QStringLiteral("opticaldisc.fill");
    case P::turntable: return QStringLiteral("record.circle");
    case P::cassetteLED: return QStringLiteral("waveform.path.ecg");
    case P::beatFireworks: return QStringLiteral("sparkles");
    case P::rippleRings: return QStringLiteral("circle.circle");
    case P::stageLights: return QStringLiteral("light.beacon.max.fill");
    case P::posterLyrics: return QStringLiteral("photo.on.rectangle.angled");
    case P::auroraFlow: return QStringLiteral("sun.haze.fill");
    case P::subtitleSpotlight: return QStringLiteral("captions.bubble");
    case P::off: return QStringLiteral("power");
    }
    return QStringLiteral("sparkles");
}

std::optional<QString> StagePreferencesModel::captionKey(PlayerStageScenePreference preference) {
    // off has the same caption but no cell, so it does not appear in the grid.
    if (preference == P::automatic || preference == P::off)
        return QStringLiteral("ios.stageSettings.subtitle");
    return std::nullopt;
}

PlayerStageScenePreference StagePreferencesModel::current(const std::optional<QString>& stored) {
    if (!stored)
        return P::automatic;
    return fromRawValue<P>(*stored).value_or(P::automatic);
}

bool StagePreferencesModel::isEnabled(const std::optional<QString>& stored) { return current(stored) != P::off; }

// A stored turntable stays turntable; off, missing or unreadable text gives automatic.
PlayerStageScenePreference StagePreferencesModel::enableTarget(const std::optional<QString>& stored) {
    const P choice = current(stored);
    return choice == P::off ? P::automatic : choice;
}

int StagePreferencesModel::columnCount(int width) {
    if (width <= kMinimumColumnWidth)
        return 1;
    // n columns need n * 150 + (n - 1) * 10, so n is (width + 10) / 160 rounded down: 476 gives 3,
    // 310 gives 2 and 309 gives 1.
    return std::max(1, (width + kSpacing) / (kMinimumColumnWidth + kSpacing));
}

}  // namespace corvanel
