#pragma once

#include "platform/dispatch/Cancellation.h"
#include "platform/speech/SpeechEngine.h"
#include "transcription/TimedSegment.h"

#include <QList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

// One recognised piece: timestamp and duration in seconds, and its text.
using RawSeg = SpeechPiece;

// Turning recognised pieces into caption-sized segments.
namespace shaping {

using Range = std::pair<double, double>;
using AudibleRangeProvider = std::function<std::optional<Range>()>;

// The comparison key: lower-cased letters, marks and digits.
QString comparisonKey(const QString& text);

// A chunk's pieces moved into file time and clipped to the range end.
std::vector<RawSeg> offsetRawSegments(const std::vector<RawSeg>& pieces, double chunkStart, double rangeEnd);
// Time-ordered, the first of two duplicates kept. Each piece is compared
// with the kept pieces that start within 0.25 s of it only.
std::vector<RawSeg> deduplicateRawSegments(const std::vector<RawSeg>& pieces);
bool isDuplicate(const RawSeg& kept, const QString& keptKey, const RawSeg& piece, const QString& pieceKey);
QList<TimedSegment> groupRawSegmentsIntoSentences(const std::vector<RawSeg>& pieces);
// The sentences, each longer one cut into sentences or groups of ten words
// that keep their own words' times.
QList<TimedSegment> groupRawSegmentsIntoLines(const std::vector<RawSeg>& pieces);
bool hasUsableWordTimings(const std::vector<RawSeg>& pieces, double rangeEnd);
QList<TimedSegment> clampSegmentsToTimeline(const QList<TimedSegment>& sentences, double rangeEnd);
QList<TimedSegment> makeTimedSegments(const std::vector<RawSeg>& pieces, double rangeEnd,
                                      const AudibleRangeProvider& audibleRange);
// Where the audio of [start, rangeEnd] is audible (seconds of the file);
// nothing for silence or an unreadable file. Blocks on decoding.
std::optional<Range> estimateAudibleRange(const QString& path, double start, double rangeEnd,
                                          const CancellationToken& token = {});

bool isSupersededByFinerPieces(const RawSeg& piece, const std::vector<RawSeg>& newer);
bool isSameUtteranceRetimed(double t1, double d1, double t2, double d2);
std::vector<RawSeg> mergeFinalAndPreviewSegments(const std::vector<RawSeg>& older, const std::vector<RawSeg>& newer);

}  // namespace shaping
}  // namespace corvanel
