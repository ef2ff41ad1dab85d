#pragma once
// The lossless round trip of LRC text, shared by the lyrics tests and the
// LRC fuzz target (which replays its corpus in every test run).

#include <QString>
#include <optional>

namespace corvanel::test {

// Reads `text` as the lyrics cache does, writes the document, and reads that
// again: nothing when the second document equals the first (times rounded to
// the hundredth the writer writes) and writing it again gives the same text;
// otherwise what differs.
std::optional<QString> lrcRoundTripDifference(const QString& text);

}  // namespace corvanel::test
