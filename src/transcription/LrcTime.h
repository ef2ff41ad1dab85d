#pragma once
// Time tags and the offset tag of LRC text, shared by the lyrics writer and
// the three LRC readers so that they agree on every form.

#include <QString>
#include <QStringView>
#include <optional>

namespace corvanel::lrc {

// Times at or past this are no time of any track: the readers refuse them
// and the writer never writes one, so every time read can be written back.
inline constexpr double kTimeLimit = 1.0e9;

// Seconds of a tag's digit fields; `hours` and `fraction` may be empty. The
// fraction's digits count from the decimal point ("5" and "50" both 0.5).
// Nothing when the time is at or past kTimeLimit.
std::optional<double> tagSeconds(QStringView hours, QStringView minutes, QStringView seconds, QStringView fraction);

// "[offset:+500]" (milliseconds; positive shows the lines earlier) as
// seconds; nothing for any other piece. Letter case of the key and spaces
// around the number are free.
std::optional<double> offsetSeconds(QStringView piece);
// The time moved by the offset, never before the start nor past the
// readers' range.
double shifted(double time, double offset);

// "[mm:ss.xx]" for a time rounded to the nearest hundredth, minutes uncapped;
// times before 0 or not finite as 0, times past the readers' range as the
// last time they read.
QString timeTag(double time);

// Whether `text` holds anything that an LRC reader takes for a time tag: an
// opening bracket followed by a digit.
bool containsTagLikeText(QStringView text);

// The piece without the byte-order marks standing before it.
QStringView withoutLeadingByteOrderMarks(QStringView piece);

}  // namespace corvanel::lrc
