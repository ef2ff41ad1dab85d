#pragma once

#include "stage/StageComposition.h"

#include <QHash>
#include <QList>
#include <QString>

namespace corvanel {

// A hand-made design for composed shows: colours and layers per section
// kind, and whether a chorus opens with a salvo.
struct StageStylePack {
    QString id;
    QHash<StageSectionKind, StagePalette> palettes;
    QHash<StageSectionKind, QList<StageCompositionLayer>> layerTemplates;
    bool salvoOnChorusStart = false;

    static const StageStylePack& neon();
    static const StageStylePack& ember();
    static const StageStylePack& midnight();
    // neon, ember, midnight: the order a seed picks from.
    static const QList<StageStylePack>& builtIn();
    // djb2 of the seed's UTF-8 bytes modulo the number of packs.
    static const StageStylePack& pack(const QString& seed);
};

}  // namespace corvanel
