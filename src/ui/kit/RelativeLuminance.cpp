/*
 * Trims the text, insists on six hexadecimal digits, then weighs the three linearised channels;
 * "#808080" gives about 0.216, so mid grey counts as dark.
 */
#include "ui/kit/RelativeLuminance.h"

#include <cmath>

namespace corvanel {

double relativeLuminance(const QString& hex) {
    qsizetype begin = 0, end = hex.size();
    while (begin < end && !hex.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !hex.at(end - 1).isLetterOrNumber())
        --end;
    const QString digits = hex.mid(begin, end - begin);
    // Short forms and forms with alpha end here: "#fff" leaves three digits and gives 0.
    if (digits.size() != 6)
        return 0.0;
    // Checked by hand because toUInt in base 16 also takes a prefix, so "0x1234" would pass as six
    // characters.
    for (QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return 0.0;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return 0.0;
    auto channel = [](uint byte) {
        const double c = byte / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((value >> 16) & 0xFF) + 0.7152 * channel((value >> 8) & 0xFF) +
           0.0722 * channel(value & 0xFF);
}

}  // namespace corvanel
