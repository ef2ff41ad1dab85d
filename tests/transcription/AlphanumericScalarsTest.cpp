#include "transcription/AlphanumericScalars.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(AlphanumericScalars, KeepsLettersMarksAndDigitsOfEveryScript) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Don't stop!"), QStringLiteral("Dontstop")},
        {QString(), QString()},
        {QStringLiteral(" .,;!? "), QString()},
        {QStringLiteral("4 ever, 2gether"), QStringLiteral("4ever2gether")},
        // Marks stay: a combining accent and Devanagari vowel signs.
        {QStringLiteral("e\u0301te\u0301"), QStringLiteral("e\u0301te\u0301")},
        {QStringLiteral("नमस्ते दुनिया"), QStringLiteral("नमस्तेदुनिया")},
        {QStringLiteral("今日は、世界！"), QStringLiteral("今日は世界")},
        // Emoji (outside the BMP), symbols and a lone surrogate go.
        {QStringLiteral("love 😀 ♥ €5"), QStringLiteral("love5")},
        {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), QStringLiteral("ab")},
        // A letter outside the BMP stays whole.
        {QStringLiteral("x𝐀y"), QStringLiteral("x𝐀y")},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(keepAlphanumericScalars(text), expected) << text.toStdString();
    }
}

TEST(AlphanumericScalars, CountAddsToTheStart) {
    EXPECT_EQ(alphanumericScalarCount(0, QStringLiteral("Don't stop!")), 8);
    EXPECT_EQ(alphanumericScalarCount(5, QStringLiteral("x𝐀y 😀")), 8);
    EXPECT_EQ(alphanumericScalarCount(3, QString()), 3);
}

}  // namespace
}  // namespace corvanel
