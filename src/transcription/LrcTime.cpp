/*
 * Converts between LRC time and offset tags and plain seconds. Reading, shifting and writing share
 * one upper bound, the last hundredth below kTimeLimit, and changing it for one of them alone
 * would let a written tag be refused on reading. The functions keep no state and report a
 * malformed tag by returning nothing.
 */
#include "transcription/LrcTime.h"

#include "transcription/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace corvanel::lrc {
namespace {

// Pads but never cuts: 5 gives "05" and 100 stays "100", which leaves minutes uncapped.
QString twoDigits(qint64 n) { return QString::number(n).rightJustified(2, u'0'); }

// The last hundredth of a second the writer writes.
constexpr qint64 kLastHundredth = qint64(kTimeLimit * 100) - 1;
// With the limit at 1.0e9 this is 999999999.99.
constexpr double kLastTime = double(kLastHundredth) / 100;

}  // namespace

std::optional<double> tagSeconds(QStringView hours, QStringView minutes, QStringView seconds, QStringView fraction) {
    // The fields 1, 02, 03 and 5 give (60 + 2) * 60 + 3 + 0.5 = 3723.5 seconds.
    const double time = (text::digitsValue(hours) * 60 + text::digitsValue(minutes)) * 60 +
                        text::digitsValue(seconds) + (fraction.isEmpty() ? 0.0 : text::fractionValue(fraction));
    // Refused also when rounding to the hundredth would reach the limit.
    if (!std::isfinite(time) || time >= kTimeLimit || std::llround(time * 100) > kLastHundredth)
        return std::nullopt;
    return time;
}

std::optional<double> offsetSeconds(QStringView piece) {
    static constexpr QStringView kPrefix = u"[offset:";
    if (!piece.startsWith(kPrefix, Qt::CaseInsensitive) || !piece.endsWith(u']'))
        return std::nullopt;
    QStringView value = piece.sliced(kPrefix.size(), piece.size() - kPrefix.size() - 1).trimmed();
    double sign = 1;
    if (value.startsWith(u'+') || value.startsWith(u'-')) {
        sign = value.startsWith(u'-') ? -1 : 1;
        value = value.sliced(1);
    }
    // Nine digits are more than a day: a larger offset is a broken tag.
    if (value.isEmpty() || value.size() > 9)
        return std::nullopt;
    // Only ASCII digits pass, so a second sign or a decimal point refuses the whole tag.
    for (QChar c : value)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    // "[offset:-250]" gives -0.25, and shifted() subtracts it, so the lines come a quarter of a
    // second later.
    return sign * text::digitsValue(value) / 1000.0;
}

double shifted(double time, double offset) { return std::clamp(time - offset, 0.0, kLastTime); }

QString timeTag(double time) {
    qint64 total = 0;  // hundredths of a second
    if (std::isfinite(time) && time > 0)
        total = time >= kLastTime ? kLastHundredth : std::llround(time * 100);
    // 7545 hundredths split into 1 minute, 15 seconds and 45 hundredths: "[01:15.45]".
    const qint64 minutes = total / 6000;
    const qint64 seconds = total / 100 % 60;
    return u'[' + twoDigits(minutes) + u':' + twoDigits(seconds) + u'.' + twoDigits(total % 100) + u']';
}

bool containsTagLikeText(QStringView text) {
    for (qsizetype i = text.indexOf(u'['); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'[', i + 1))
        if (text[i + 1].isDigit())
            return true;
    return false;
}

QStringView withoutLeadingByteOrderMarks(QStringView piece) {
    qsizetype i = 0;
    while (i < piece.size() && piece[i] == QChar(0xFEFF))
        ++i;
    return piece.sliced(i);
}

}  // namespace corvanel::lrc
