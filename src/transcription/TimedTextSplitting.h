#pragma once

#include "transcription/TimedSegment.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

struct SpeechPiece;

// Cutting a long recognised text into sentences (or groups of ten words) and
// giving each its share of a time range by how much text it holds.
namespace timedtext {

using Range = std::pair<double, double>;

QStringList splitTextIntoPieces(const QString& text);
// The window that pieces are spread over: the preferred range when usable,
// else the span of the raw timings, else (0, total).
Range textTimeWindow(const std::vector<SpeechPiece>& timings, std::optional<Range> preferred, double totalDuration);
QList<TimedSegment> spreadPiecesByWeight(const QStringList& pieces, double start, double duration);
// Empty when the text does not split into at least two pieces.
QList<TimedSegment> splitTextIntoTimedPieces(const QString& text, double totalDuration,
                                             std::optional<Range> preferred);

}  // namespace timedtext
}  // namespace corvanel
