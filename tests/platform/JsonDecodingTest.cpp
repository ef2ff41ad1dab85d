/*
 * Checks JSON decoding in two stages: json::parse must turn bytes into one complete document or
 * throw DecodingError, and the typed readers must then return a member or throw with its path.
 * Most refusals pass through failureOf, which turns the exception into a Kind, so success and
 * failure compare as plain values.
 */
#include "platform/text/JsonDecoding.h"

#include <gtest/gtest.h>

using namespace corvanel;
using Kind = DecodingError::Kind;

namespace {

// The kind of failure, or nothing when `fn` succeeds.
template <class Fn>
std::optional<Kind> failureOf(Fn fn) {
    try {
        // Only DecodingError becomes a value. An exception of an unrelated type leaves this helper
        // and fails the test, so it cannot pass as a proper refusal.
        fn();
    } catch (const DecodingError& e) {
        return e.kind();
    }
    return std::nullopt;
}

}  // namespace

TEST(JsonDecoding, ParsesOneDocumentAndRefusesEverythingElse) {
    EXPECT_EQ(json::parse("{\"a\":[1,2,{\"b\":null}]}")["a"][1], 2);
    EXPECT_EQ(json::parse(" \"top-level text\" "), "top-level text");
    // C3 starts a two-byte sequence that 28 cannot continue, and ED A0 80 would decode to U+D800,
    // which UTF-8 forbids. 1e400 is valid JSON grammar, but doubles end near 1.8e308, so it must
    // be refused rather than become infinity.
    const QByteArray bad[] = {
        "",
        "{\"a\":1",                   // truncated
        "{\"a\":1} trailing",         // data after the document
        "<html>Bad Gateway</html>",   // an error page
        "{\"a\":\"\xC3\x28\"}",       // invalid UTF-8 inside a string
        "{\"a\":\"\xED\xA0\x80\"}",   // an encoded surrogate
        "[1e400]",                    // beyond double range
    };
    for (const QByteArray& bytes : bad)
        EXPECT_EQ(failureOf([&] { json::parse(bytes); }), Kind::dataCorrupted) << bytes.constData();
}

TEST(JsonDecoding, DeepNestingIsRefusedBeforeItIsBuilt) {
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_EQ(failureOf([&] { json::parse(deep); }), Kind::dataCorrupted);
    // The limit is inclusive: exactly kMaxDepth nested arrays still parse.
    const QByteArray atLimit = QByteArray(json::kMaxDepth, '[') + QByteArray(json::kMaxDepth, ']');
    EXPECT_EQ(failureOf([&] { json::parse(atLimit); }), std::nullopt);
    // Brackets inside strings do not count.
    const QByteArray inString = "[\"" + QByteArray(1000, '[') + "\\\"\"]";
    EXPECT_EQ(failureOf([&] { json::parse(inString); }), std::nullopt);
}

TEST(JsonDecoding, MembersAreReadStrictlyWithTheirPath) {
    const json::Json doc = json::parse(
        R"({"s":"x","n":null,"i":42,"f":42.0,"g":42.5,"big":18446744073709551615,"b":true,"o":{},"arr":[]})");
    const QString root;
    EXPECT_EQ(json::requiredString(doc, "s", root), QStringLiteral("x"));
    EXPECT_EQ(json::optionalString(doc, "n", root), std::nullopt);
    EXPECT_EQ(json::optionalString(doc, "absent", root), std::nullopt);
    EXPECT_EQ(json::requiredInt64(doc, "i", root), 42);
    EXPECT_EQ(json::requiredInt64(doc, "f", root), 42);
    EXPECT_EQ(json::optionalNumber(doc, "g", root), 42.5);

    EXPECT_EQ(failureOf([&] { json::requiredString(doc, "absent", root); }), Kind::keyNotFound);
    // A required member tells null (valueNotFound) from absent (keyNotFound), while the optional
    // readers above give nullopt for both.
    EXPECT_EQ(failureOf([&] { json::requiredString(doc, "n", root); }), Kind::valueNotFound);
    EXPECT_EQ(failureOf([&] { json::requiredString(doc, "i", root); }), Kind::typeMismatch);
    EXPECT_EQ(failureOf([&] { json::requiredInt64(doc, "s", root); }), Kind::typeMismatch);
    EXPECT_EQ(failureOf([&] { json::requiredInt64(doc, "b", root); }), Kind::typeMismatch);
    // 42.0 passes above because it has no fraction. 42.5 and 18446744073709551615, which is past
    // the int64 maximum of 9223372036854775807, are numbers without an exact int64 value, hence
    // dataCorrupted and not typeMismatch.
    EXPECT_EQ(failureOf([&] { json::requiredInt64(doc, "g", root); }), Kind::dataCorrupted);
    EXPECT_EQ(failureOf([&] { json::requiredInt64(doc, "big", root); }), Kind::dataCorrupted);
    EXPECT_EQ(failureOf([&] { json::optionalNumber(doc, "s", root); }), Kind::typeMismatch);
    EXPECT_EQ(failureOf([&] { json::requiredArray(doc, "o", root); }), Kind::typeMismatch);
    EXPECT_EQ(failureOf([&] { json::requiredObject(doc, "arr", root); }), Kind::typeMismatch);
    EXPECT_EQ(failureOf([&] { json::requiredString(doc["arr"], "x", QStringLiteral("top.arr")); }),
              Kind::typeMismatch);

    try {
        json::requiredInt64(doc["o"], "status_code", QStringLiteral("message.header"));
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.path(), QStringLiteral("message.header.status_code"));
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("message.header.status_code")));
    }
}
