#pragma once
// The JSON form of compositions: every key required at every level, unknown
// enumeration strings rejected, unknown keys ignored; no defaults (the
// normaliser repairs).

#include "platform/text/JsonDecoding.h"
#include "stage/StageComposition.h"

#include <QByteArray>

namespace corvanel {

// Fails with DecodingError.
StageComposition decodeStageComposition(const json::Json& value);
json::Json encodeStageComposition(const StageComposition& composition);
// Compact JSON text; every number of a normalised composition is finite.
QByteArray stageCompositionJSON(const StageComposition& composition);

}  // namespace corvanel
