/*
 * Converts between hex text and QColor by way of 8-bit red, green and blue, so alpha is lost in
 * both directions.
 */
#include "model/ColorHex.h"

#include <cmath>
#include <limits>

namespace corvanel {
namespace {

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The finiteness test comes before the cast because converting NaN or infinity to int is
// undefined. Extended components may exceed 1: 1.5 gives 382, limited to 255.
int component255(float value) {
    if (!std::isfinite(value))
        return 0;
    return std::clamp(static_cast<int>(value * 255.0f), 0, 255);
}

}  // namespace

QColor colorFromHex(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && !text[start].isLetterOrNumber())
        ++start;
    while (end > start && !text[end - 1].isLetterOrNumber())
        --end;
    QStringView rest = QStringView(text).sliced(start, end - start);
    if (rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X'))
        rest = rest.sliced(2);
    quint64 value = 0;
    bool overflow = false;
    for (QChar c : rest) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            break;
        // Tested before the shift, which would push the top four bits out. Overflow ends in all
        // ones, so "1" followed by 16 zeros reads as white.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(digit);
    }
    if (overflow)
        value = std::numeric_limits<quint64>::max();
    // Short forms are not expanded: "#FFF" is 0x000FFF, so red 0, green 15, blue 255. Of eight
    // digits the first two are ignored.
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

std::optional<QString> hexString(const QColor& color) {
    if (!color.isValid())
        return std::nullopt;
    int r = 0, g = 0, b = 0;
    if (color.spec() == QColor::ExtendedRgb) {
        r = component255(color.redF());
        g = component255(color.greenF());
        b = component255(color.blueF());
    } else {
        // Exact integer truncation of component * 255 (a float product can land just below).
        const QRgba64 rgb = color.rgba64();
        // 27499 * 255 / 65535 is exactly 107, or "6B".
        r = rgb.red() * 255 / 65535;
        g = rgb.green() * 255 / 65535;
        b = rgb.blue() * 255 / 65535;
    }
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace corvanel
