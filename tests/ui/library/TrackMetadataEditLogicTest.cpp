/*
 * Checks the year field's two steps: filtering typed text down to at most four ASCII digits, and
 * turning text into an optional number.
 */
#include "ui/library/TrackMetadataEditLogic.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

TEST(PlaylistViewTrackMetadataEditLogic, YearFieldKeepsDecimalDigitsOfAnyScript) {
    struct Case {
        QString typed;
        QString kept;
    };
    // Characters that are not decimal digits are dropped one by one rather than voiding the text,
    // so "19.5" becomes "195". The result is then cut to its first four digits, which keeps it
    // within the qint16 range.
    const std::vector<Case> cases{
        {QStringLiteral("1999"), QStringLiteral("1999")},
        {QStringLiteral("\uFF12\uFF10\uFF10\uFF14"), QStringLiteral("2004")},  // full width
        {QStringLiteral("\u0662\u0660\u0661\u0669"), QStringLiteral("2019")},  // Arabic-Indic
        {QStringLiteral("\u0968\u0966\u0968\u0966"), QStringLiteral("2020")},  // Devanagari
        {QStringLiteral("-1984"), QStringLiteral("1984")},
        {QStringLiteral("19.5"), QStringLiteral("195")},
        {QStringLiteral("abcd"), QString()},
        {QStringLiteral("12345"), QStringLiteral("1234")},
        {QStringLiteral("\u00B2\u2460\u216B"), QString()},  // superscript, circled, Roman
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackMetadataEditLogic::filteredYearText(c.typed), c.kept) << c.typed.toStdString();
}

TEST(PlaylistViewTrackMetadataEditLogic, YearValue) {
    // Digits of another script convert here without a prior call to the filter. Text with no
    // digits gives nullopt, not 0.
    EXPECT_EQ(TrackMetadataEditLogic::yearValue(QStringLiteral("\u0662\u0660\u0661\u0669")), std::optional<qint16>(2019));
    EXPECT_EQ(TrackMetadataEditLogic::yearValue(QString()), std::nullopt);
    EXPECT_EQ(TrackMetadataEditLogic::yearValue(QStringLiteral("x")), std::nullopt);
}

}  // namespace
}  // namespace corvanel::test
