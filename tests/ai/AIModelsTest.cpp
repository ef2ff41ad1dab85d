// Result models, reply readers, prompts and caches.
#include "ai/AIError.h"
#include "ai/AIProvider.h"
#include "ai/AIResponseCache.h"
#include "ai/CloudAIProvider.h"
#include "ai/DecodeJSONFromAIReply.h"
#include "ai/SubtitleTranslationPromptBuilder.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/StableHashKey.h"
#include "support/InterfaceLanguageScope.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

json::Json parse(const char* text) { return json::parse(QByteArray(text)); }

}  // namespace

// Values of the wrong type are expected to become text instead of failing: 42 reads as "42" and
// null as empty. Among the key phrases the empty string is dropped and the object's two values are
// joined by a dash, so five items give four phrases.
TEST(AIModels, LenientExplanationReading) {
    const Explanation e = decodeExplanation(parse(
        R"({"breakdown":42,"culturalContext":null,"keyPhrases":["x",7,true,"",{"word":"a","gloss":"b"}]})"));
    EXPECT_EQ(e.breakdown, u"42");
    EXPECT_EQ(e.culturalContext, u"");
    EXPECT_EQ(e.keyPhrases, (QStringList{u"x"_qs, u"7"_qs, u"true"_qs, u"a \u2014 b"_qs}));

    // A keyPhrases value that is no array gives an empty list, and absent fields stay empty. The
    // top level has to be an object, though: an array there throws.
    const Explanation s = decodeExplanation(parse(R"({"breakdown":"b","keyPhrases":"not an array"})"));
    EXPECT_EQ(s, (Explanation{u"b"_qs, QString(), {}}));
    EXPECT_EQ(decodeExplanation(parse("{}")), Explanation{});
    EXPECT_THROW(decodeExplanation(parse("[1]")), DecodingError);
}

TEST(AIModels, LenientStringTable) {
    // The rows pin the corner cases. -4.0 loses its fraction, and 1e300 gains a plus sign in its
    // exponent. An array drops its empty element before joining with blanks, but an object with an
    // empty term keeps the dash, so that result starts with a blank. An object with a text value
    // yields that value alone.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"0.1", u"0.1"_qs},
        {"-4.0", u"-4"_qs},
        {"3", u"3"_qs},
        {"2.5", u"2.5"_qs},
        {"false", u"false"_qs},
        {"null", QString()},
        {R"(["a","","b"])", u"a b"_qs},
        {R"({"meaning":"m","note":"n"})", u"m \u2014 n"_qs},
        {R"({"term":"","gloss":"g"})", u" \u2014 g"_qs},
        {R"({"text":"t","other":"o"})", u"t"_qs},
        {"1e300", u"1e+300"_qs},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(lenientString(parse(json)), expected) << json;
}

// The same id can read differently in the two tables: zh-Hant is plain Chinese as a source but
// Traditional Chinese as an interface language. Ids without a match, such as capital JA or the
// single letter j, are expected to come out as English.
TEST(AIModels, LanguageNameTables) {
    EXPECT_EQ(sourceLanguageDisplayName(u"zh-Hant"_qs), u"Chinese");
    EXPECT_EQ(sourceLanguageDisplayName(u"JA"_qs), u"English");
    EXPECT_EQ(sourceLanguageDisplayName(u"j"_qs), u"English");
    EXPECT_EQ(interfaceLanguageDisplayName(u"zh-Hant"_qs), u"Traditional Chinese");
    for (const char* id : {"en", "EN", "ja-JP"})
        EXPECT_EQ(interfaceLanguageDisplayName(QString::fromLatin1(id)), u"English") << id;
}

TEST(AIModels, ErrorDescriptions) {
    // An empty body still leaves the colon and the blank after the status.
    EXPECT_EQ(AIError::httpStatus(401, QString()).localizedDescription(), u"HTTP 401: ");
    EXPECT_EQ(AIError::notAvailableOffline(u"makeCards"_qs).localizedDescription(),
              u"makeCards requires a configured cloud AI provider");
    EXPECT_EQ(AIError::transportError(u"x"_qs).localizedDescription(), u"AI transport error: x");
    // The message names makeCards although the method called is generateVocabCards; it must equal
    // the notAvailableOffline text above. FAIL catches a call that returns without throwing.
    OnDeviceProvider provider;
    try {
        test::runTask(provider.generateVocabCards({}, u"ja"_qs));
        FAIL();
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), u"makeCards requires a configured cloud AI provider");
    }
}

TEST(AIModels, MaskSecretHidesWholeAndCutKeys) {
    const QString key = u"sk-SECRET-123456"_qs;
    EXPECT_EQ(maskSecret(u"bad key sk-SECRET-123456 here"_qs, key), u"bad key •••• here");
    // A body cut through the key keeps no part of it that is four characters or longer.
    EXPECT_EQ(maskSecret(u"echo: sk-SEC"_qs, key), u"echo: ••••");
    // An empty key must leave the text alone, although an empty string can be found at every
    // position.
    EXPECT_EQ(maskSecret(u"plain"_qs, QString()), u"plain");
    // The key sits inside a quoted JSON body here, so masking must also work within the error's
    // stored text.
    const AIError masked = AIError::httpStatus(401, u"{\"key\":\"sk-SECRET-123456\"}"_qs).masked(key);
    EXPECT_FALSE(masked.localizedDescription().contains(key));
}

TEST(AIModels, DecodeJSONFromAIReply) {
    // The object has to be found between the greeting, the code fence and the closing words.
    const DictationDiff empty =
        decodeJSONFromAIReply(u"Sure!\n```json\n{\"words\": []}\n```\nHope it helps."_qs, decodeDictationDiff);
    EXPECT_TRUE(empty.words.isEmpty());

    // Returns an empty string when nothing is thrown, so a reply that decodes by mistake fails the
    // comparisons below.
    const auto messageOf = [](const QString& reply) {
        try {
            decodeJSONFromAIReply(reply, decodeDictationDiff);
        } catch (const AIError& e) {
            return e.localizedDescription();
        }
        return QString();
    };
    // Both braces are present, but the closing one comes first, so they enclose no object.
    EXPECT_EQ(messageOf(u"} then {"_qs), u"No JSON object found in response");
    // This is valid JSON, but the entry does not satisfy the dictation decoder. Only the start and
    // the end of the message are compared, which leaves the decoder's own wording between them
    // free to change.
    const QString failed = messageOf(u"{\"words\":[{\"index\":1,\"expected\":\"a\"}]}"_qs);
    EXPECT_TRUE(failed.startsWith(u"Failed to decode: ")) << failed.toStdString();
    EXPECT_TRUE(failed.endsWith(u"\n\nRaw: {\"words\":[{\"index\":1,\"expected\":\"a\"}]}")) << failed.toStdString();

    // Raw line breaks inside strings become blanks.
    const SubtitleTranslationResponse r =
        decodeJSONFromAIReply(u"{\"translations\":[\"a\nb\"]}"_qs, decodeSubtitleTranslationResponse);
    EXPECT_EQ(r.translations, QStringList{u"a b"_qs});
}

// A reply that cannot be read is said in the interface language; what the
// reader said and the reply itself stay as they came.
TEST(AIModels, UnreadableRepliesReadInTheInterfaceLanguage) {
    // Declared before the scope whose defaults file lies in it, so the folder is removed only
    // after that scope has ended.
    QTemporaryDir dir;
    corvanel::test::InterfaceLanguageScope interfaceLanguage(dir.filePath(QStringLiteral("defaults.conf")));
    // Uses errorDescription, not localizedDescription as the tests above do; the expected texts
    // follow the language set in the loop.
    const auto failureOf = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const AIError& e) {
            return errorDescription(std::make_exception_ptr(e));
        }
        return QString();
    };
    const QString missing = u"{\"words\":[{\"index\":1,\"expected\":\"a\"}]}"_qs;
    // decodeStart and raw are the pieces around the decoder's own words. In Arabic they carry
    // U+2066 and U+2069, which isolate the left-to-right error text and JSON inside the
    // right-to-left sentence; raw closes the first isolate and opens the second.
    const struct {
        SupportedLanguage language;
        const char* noObject;
        const char* notUTF8;
        const char* decodeStart;
        const char* raw;
        const char* count;
    } cases[] = {
        {SupportedLanguage::german, "In der Antwort wurde kein JSON-Objekt gefunden",
         "Das JSON lässt sich nicht als UTF-8 kodieren", "Dekodieren fehlgeschlagen: ", "\n\nRohdaten: ",
         "3 Untertitelübersetzungen erwartet, 2 erhalten."},
        {SupportedLanguage::arabic, "لم يُعثر على كائن JSON في الرد", "تعذّر ترميز JSON بصيغة UTF-8",
         "تعذّر فك الترميز: \u2066", "\u2069\n\nالنص الخام: \u2066",
         "كان من المتوقع 3 ترجمة لأسطر الترجمة النصية، لكن وصل 2."},
        {SupportedLanguage::english, "No JSON object found in response", "JSON not UTF-8 encodable",
         "Failed to decode: ", "\n\nRaw: ", "Expected 3 subtitle translations, got 2."},
    };
    for (const auto& c : cases) {
        // Names the language in a failure message, since each round runs the same lines.
        SCOPED_TRACE(rawValue(c.language).toStdString());
        LocalizationManager::shared().setLanguage(c.language);
        EXPECT_EQ(failureOf([] { decodeJSONFromAIReply(u"} then {"_qs, decodeDictationDiff); }),
                  QString::fromUtf8(c.noObject));
        // U+D800 is a high surrogate without its partner and has no UTF-8 form, so this reply must
        // fail at encoding, before any decoding error can arise.
        EXPECT_EQ(failureOf([] { decodeJSONFromAIReply(u"{\"words\":\""_qs + QChar(0xD800) + u"\"}"_qs, decodeDictationDiff); }),
                  QString::fromUtf8(c.notUTF8));
        const QString failed = failureOf([&] { decodeJSONFromAIReply(missing, decodeDictationDiff); });
        EXPECT_TRUE(failed.startsWith(QString::fromUtf8(c.decodeStart))) << failed.toStdString();
        // Tested with contains, not endsWith, because text may follow the reply, such as the mark
        // that closes an isolate.
        EXPECT_TRUE(failed.contains(QString::fromUtf8(c.raw) + missing)) << failed.toStdString();
        EXPECT_EQ(failureOf([] {
                      SubtitleTranslationPromptBuilder::parseTranslations(u"{\"translations\":[\"x\",\"y\"]}"_qs, 3);
                  }),
                  QString::fromUtf8(c.count));
    }
}

TEST(AIModels, ParseExplanationSections) {
    // Text before the first header is dropped. One bullet with its blank is taken off each key
    // phrase: "- - e" keeps its second dash, and "-d" stays whole because no blank follows the
    // dash.
    const Explanation e = CloudAIProvider::parseExplanation(
        u"intro dropped\n###BREAKDOWN\nline one\nline two\n###CONTEXT\nctx\n###KEYPHRASES\n- a — b\n• c\n-d\n- - e\n"_qs);
    EXPECT_EQ(e.breakdown, u"line one\nline two");
    EXPECT_EQ(e.culturalContext, u"ctx");
    EXPECT_EQ(e.keyPhrases, (QStringList{u"a — b"_qs, u"c"_qs, u"-d"_qs, u"- e"_qs}));

    // Without any header the whole reply becomes the breakdown.
    EXPECT_EQ(CloudAIProvider::parseExplanation(u"XY"_qs), (Explanation{u"XY"_qs, QString(), {}}));
    // 24 characters or more: content, not a header.
    const QString longLine = QStringLiteral("CONTEXT") + QString(17, u'x');
    // CONTEXT has 7 characters, and 17 more make 24, so the line stays in the breakdown.
    EXPECT_EQ(CloudAIProvider::parseExplanation(QStringLiteral("###BREAKDOWN\n") + longLine).breakdown, longLine);
    // Cut to 23 characters, the same line counts as a header, and the "c" after it lands in the
    // context.
    EXPECT_EQ(CloudAIProvider::parseExplanation(QStringLiteral("###BREAKDOWN\nb\n") + longLine.left(23) + QStringLiteral("\nc")).culturalContext,
              u"c");
    // Counted in user-perceived characters after trimming: padding and
    // combining marks do not make a header long; uppercasing can.
    EXPECT_EQ(CloudAIProvider::parseExplanation(QStringLiteral("###BREAKDOWN\nb\n") + QString(30, u' ') +
                                                QStringLiteral("###CONTEXT") + QString(30, u'\t') + QStringLiteral("\nc"))
                  .culturalContext,
              u"c");
    // 7 letters and 16 accented ones make 23 perceived characters, although the string holds 7 +
    // 32 = 39 code units. A count of code units would take this header for content.
    QString accented = QStringLiteral("CONTEXT");
    for (int i = 0; i < 16; ++i)
        accented += QStringLiteral("e\u0301");
    EXPECT_EQ(CloudAIProvider::parseExplanation(QStringLiteral("###BREAKDOWN\nb\n") + accented + QStringLiteral("\nc"))
                  .culturalContext,
              u"c");
    const QString sharp = QStringLiteral("CONTEXT") + QString(15, u'x') + QStringLiteral("\u00DF");  // 23, then 24
    // The sharp s becomes SS in upper case, which lifts the line from 23 to 24 characters and
    // makes it content.
    EXPECT_EQ(CloudAIProvider::parseExplanation(QStringLiteral("###BREAKDOWN\n") + sharp).breakdown, sharp);

    // Writing the sections and parsing them again must give back the same explanation. Empty
    // sections are left out of the text, header included.
    const Explanation round{u"b"_qs, u"c"_qs, {u"k1"_qs, u"k2"_qs}};
    EXPECT_EQ(CloudAIProvider::parseExplanation(CloudAIProvider::sectionedExplanationText(round)), round);
    EXPECT_EQ(CloudAIProvider::sectionedExplanationText(Explanation{u"b"_qs, {}, {}}), u"###BREAKDOWN\nb");
}

TEST(AIModels, ResponseCacheReadsOnlyItsOwnType) {
    AIResponseCache cache(10);
    cache.store(encodeExplanation({u"b"_qs, {}, {}}), u"explain|k"_qs);
    cache.store(encodeSubtitleTranslationResponse({{u"t"_qs}}), u"subtitle-translation:k"_qs);
    EXPECT_EQ(cache.value(u"explain|k"_qs, decodeExplanation)->breakdown, u"b");
    // The entry exists but holds another type's JSON. Reading it with the wrong decoder must count
    // as a miss, just like the absent key below, and not throw.
    EXPECT_FALSE(cache.value(u"explain|k"_qs, decodeSubtitleTranslationResponse));
    EXPECT_FALSE(cache.value(u"absent"_qs, decodeExplanation));
}

TEST(AIModels, PersistentCacheFiles) {
    QTemporaryDir dir;
    AIExplanationPersistentCache cache(dir.path() + QStringLiteral("/AIExplanationCache"));
    EXPECT_FALSE(QDir(cache.directory()).exists());  // made by the first save
    const Explanation e{u"b"_qs, u"c"_qs, {u"k"_qs}};
    cache.save(u"key"_qs, e);
    EXPECT_EQ(cache.load(u"key"_qs), e);
    // Built by hand to pin the file name, the stable hash of the key plus .json; the writes below
    // replace this very file.
    const QString path = cache.directory() + u'/' + stableHashKey(u"key"_qs) + QStringLiteral(".json");
    EXPECT_TRUE(QFile::exists(path));

    // The file is closed when f goes out of scope, so the bytes are on hand before the next load.
    // ASSERT_TRUE leaves only this lambda, not the test.
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // An empty object is a hit with an empty explanation, since absent fields are allowed. The
    // array below is a miss, and its file must still be there afterwards.
    write(path, "{}");
    EXPECT_EQ(cache.load(u"key"_qs), Explanation{});
    write(path, "[1]");
    EXPECT_FALSE(cache.load(u"key"_qs));
    EXPECT_TRUE(QFile::exists(path));
    write(path, "\xff\xfe garbage");
    EXPECT_FALSE(cache.load(u"key"_qs));
    // Over 1 MB: a miss, not read.
    write(path, "{\"breakdown\":\"" + QByteArray(1 << 20, 'a') + "\"}");
    // The text is valid JSON of 1,048,576 + 16 bytes, so its size alone makes it a miss.
    EXPECT_FALSE(cache.load(u"key"_qs));

    // A folder that cannot be made: no file, no error.
    write(dir.path() + QStringLiteral("/blocker"), "x");
    // blocker is a plain file, so no folder can be made beneath it.
    AIExplanationPersistentCache blocked(dir.path() + QStringLiteral("/blocker/sub"));
    blocked.save(u"key"_qs, e);
    EXPECT_FALSE(blocked.load(u"key"_qs));
}

TEST(AIModels, SubtitleTranslationPrompt) {
    const auto r = SubtitleTranslationPromptBuilder::build({u"一"_qs, u"二"_qs}, u"ja"_qs, u"zh-Hans"_qs);
    // The key holds source, target and the lines joined by U+001F. That separator keeps the lines
    // "a" and "b" apart from a single line "ab".
    EXPECT_EQ(r.cacheKey, u"ja|zh-Hans|一\u001F二");
    // An ASSERT, because the lines below index both messages and must not run with fewer.
    ASSERT_EQ(r.messages.size(), 2);
    EXPECT_EQ(r.messages[0].value(u"role"_qs), u"system");
    EXPECT_EQ(r.messages[0].value(u"content"_qs), SubtitleTranslationPromptBuilder::systemPrompt());
    EXPECT_EQ(r.messages[1].value(u"content"_qs),
              u"Translate these Japanese subtitle lines into Simplified Chinese:\n\n1. 一\n2. 二");

    // No source language gives "auto" in the key and "the source language" in the prompt. An empty
    // source, tested below, leaves its part of the key empty, so the two do not share a cache
    // entry.
    const auto none = SubtitleTranslationPromptBuilder::build({u"a"_qs}, std::nullopt, u"ja-JP"_qs);
    EXPECT_TRUE(none.cacheKey.startsWith(u"auto|"));
    EXPECT_TRUE(none.messages[1].value(u"content"_qs).contains(u"the source language subtitle lines into English"));
    EXPECT_TRUE(SubtitleTranslationPromptBuilder::build({u"a"_qs}, QString(), u"en"_qs).cacheKey.startsWith(u"|"));

    // Blanks around each translation are trimmed.
    EXPECT_EQ(SubtitleTranslationPromptBuilder::parseTranslations(u"{\"translations\":[\" x \",\" y\"]}"_qs, 2),
              (QStringList{u"x"_qs, u"y"_qs}));
    try {
        // The translations carry no line numbers, so a count that differs from the number of lines
        // asked for must be refused: here 2 came for 3.
        SubtitleTranslationPromptBuilder::parseTranslations(u"{\"translations\":[\"x\",\"y\"]}"_qs, 3);
        FAIL();
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), u"Expected 3 subtitle translations, got 2.");
    }
}
