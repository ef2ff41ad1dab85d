/*
 * Pins both directions between hex text and QColor: lenient parsing that gives an opaque colour
 * for each row, and formatting as a hash sign with six upper-case digits.
 */
#include "model/ColorHex.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(ColorHex, ParsesTolerantly) {
    // An inner dash ends the number, so "#6B-CB77" is 0x6B; eight digits keep the low 24 bits.
    const std::pair<const char*, QRgb> rows[] = {
        {"#6BCB77", 0x6BCB77},    {"6BCB77", 0x6BCB77},
        {"6bcb77", 0x6BCB77},     {"  #6BCB77 ;", 0x6BCB77},
        {"--6BCB77--", 0x6BCB77}, {"#6B-CB77", 0x00006B},
        {"#FFF", 0x000FFF},       {"#806BCB77", 0x6BCB77},
        {"#0x6BCB77", 0x6BCB77},  {"0X6BCB77", 0x6BCB77},
        {"", 0x000000},           {"#zz1234", 0x000000},
        {"#", 0x000000},          {"FFFFFFFFFFFFFFFFFFFFFF", 0xFFFFFF},
        {"#6BCB77zz", 0x6BCB77},
    };
    for (const auto& [text, rgb] : rows) {
        const QColor color = colorFromHex(QString::fromLatin1(text));
        EXPECT_EQ(color.rgb() & 0xFFFFFF, rgb) << text;
        EXPECT_EQ(color.alpha(), 255) << text;
    }
}

TEST(ColorHex, FormatsSixUpperCaseDigits) {
    EXPECT_EQ(hexString(colorFromHex(QStringLiteral("#6BCB77"))), QStringLiteral("#6BCB77"));
    for (const char* text : {"#000000", "#FFFFFF", "#010203", "#FEFDFC", "#7F8081"})
        EXPECT_EQ(hexString(colorFromHex(QString::fromLatin1(text))), QString::fromLatin1(text));
    // Channels are cut, not rounded: 0.5 × 255 = 127.5 gives 7F and 0.999 × 255 = 254.7 gives FE.
    EXPECT_EQ(hexString(QColor::fromRgbF(0.5f, 0.999f, 0.0f)), QStringLiteral("#7FFE00"));
    // A default QColor is invalid and has no text.
    EXPECT_EQ(hexString(QColor()), std::nullopt);
    EXPECT_EQ(hexString(QColor::fromHsv(0, 255, 255)), QStringLiteral("#FF0000"));
}

}  // namespace
}  // namespace corvanel
