/*
 * Checks the way from the environment to an interface language: locale names become language tags,
 * the environment variables give an ordered list of them, and the first entry that matches a
 * supported language wins, with English when none does. A further test fixes the order, codes and
 * own names of the languages. The environment is passed in as a function, so the variables of the
 * running process have no influence.
 */
#include "model/SupportedLanguage.h"
#include "platform/text/PreferredLanguages.h"

#include <QHash>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace Qt::StringLiterals;
using L = SupportedLanguage;

TEST(LocalizationResolution, PreferredLanguagesGiveTheInterfaceLanguage) {
    struct Row {
        QStringList preferred;
        SupportedLanguage expected;
    };
    // For Chinese the script decides before the region: zh-Hans-HK is Simplified although zh-HK
    // alone is Traditional. Without a script TW, HK and MO give Traditional, while SG, CN and a
    // bare "zh" give Simplified. Codes are compared as whole subtags, so "kok-IN" does not count
    // as Korean and the next entry, "es", is taken.
    const Row rows[] = {
        {{}, L::english},
        {{u""_s}, L::english},
        {{u"it-IT"_s}, L::english},
        {{u"it-IT"_s, u"fr-CA"_s}, L::french},
        {{u"en-US"_s, u"ja-JP"_s}, L::english},  // the first one that matches wins
        {{u"zh-Hant"_s}, L::traditionalChinese},
        {{u"zh-Hant-HK"_s}, L::traditionalChinese},
        {{u"zh-TW"_s}, L::traditionalChinese},
        {{u"zh-HK"_s}, L::traditionalChinese},
        {{u"zh-MO"_s}, L::traditionalChinese},
        {{u"zh-Hans-HK"_s}, L::simplifiedChinese},
        {{u"zh-Hans-CN"_s}, L::simplifiedChinese},
        {{u"zh-SG"_s}, L::simplifiedChinese},
        {{u"zh"_s}, L::simplifiedChinese},
        {{u"ja"_s}, L::japanese},
        {{u"ko-KR"_s}, L::korean},
        {{u"de-AT"_s}, L::german},
        {{u"es-419"_s}, L::spanish},
        {{u"pt-BR"_s}, L::portuguese},
        {{u"ar-EG"_s}, L::arabic},
        // POSIX locale names, as LANG and LANGUAGE hold them.
        {{u"zh_TW"_s}, L::traditionalChinese},
        {{u"zh_TW.UTF-8"_s}, L::traditionalChinese},
        {{u"zh_HK.Big5-HKSCS"_s}, L::traditionalChinese},
        {{u"zh_CN.GB18030"_s}, L::simplifiedChinese},
        {{u"pt_BR"_s}, L::portuguese},
        {{u"pt_PT.UTF-8"_s}, L::portuguese},
        {{u"de_DE.UTF-8@euro"_s}, L::german},
        {{u"C.UTF-8"_s, u"fr_FR"_s}, L::french},
        {{u"POSIX"_s, u"ko"_s}, L::korean},
        // Letter case does not matter in language tags.
        {{u"ZH-tw"_s}, L::traditionalChinese},
        {{u"zh-hant"_s}, L::traditionalChinese},
        // Other languages whose codes begin with one of ours.
        {{u"kok-IN"_s, u"es"_s}, L::spanish},
        {{u"frr"_s}, L::english},
        {{u"arn-CL"_s}, L::english},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preferred.join(u", "_s).toStdString());
        EXPECT_EQ(fromPreferredLanguages(row.preferred), row.expected);
    }
}

TEST(LocalizationResolution, LocaleNamesBecomeLanguageTags) {
    // The codeset is dropped, and so is "@euro", but "@latin" carries a script that has to move in
    // front of the region: sr_RS@latin becomes sr-Latn-RS. Letter case is put right and outer
    // spaces are removed. An empty result means that the name gives no language, as for "C" or a
    // name with a path in it.
    const std::pair<QString, QString> rows[] = {
        {u"zh_TW.UTF-8"_s, u"zh-TW"_s},
        {u"pt_BR"_s, u"pt-BR"_s},
        {u"sr_RS@latin"_s, u"sr-Latn-RS"_s},
        {u"sr_RS.UTF-8@latin"_s, u"sr-Latn-RS"_s},
        {u"de_DE@euro"_s, u"de-DE"_s},
        {u"zh-hans-hk"_s, u"zh-Hans-HK"_s},
        {u"es-419"_s, u"es-419"_s},
        {u" en_GB "_s, u"en-GB"_s},
        {u"C"_s, QString()},
        {u"C.UTF-8"_s, QString()},
        {u"POSIX"_s, QString()},
        {QString(), QString()},
        {u"en_US/../../etc"_s, QString()},
        {u"1234"_s, QString()},
    };
    for (const auto& [name, tag] : rows)
        EXPECT_EQ(languageTagFromLocaleName(name), tag) << name.toStdString();
}

TEST(LocalizationResolution, EnvironmentListsLanguageThenTheMessagesLocale) {
    struct Row {
        QHash<QByteArray, QByteArray> environment;
        QStringList expected;
    };
    // Of the three locale variables one is used: LC_ALL before LC_MESSAGES before LANG. The
    // entries of LANGUAGE come ahead of it, split at the colons. Empty entries are left out and a
    // repeated tag is listed once, so "::pt_BR:" together with pt_BR.UTF-8 gives a single pt-BR.
    const Row rows[] = {
        {{}, {}},
        {{{"LANG", "zh_TW.UTF-8"}}, {u"zh-TW"_s}},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, {u"ja-JP"_s}},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, {u"de-DE"_s}},
        {{{"LANGUAGE", "fr_CA:fr:en"}, {"LANG", "en_US.UTF-8"}}, {u"fr-CA"_s, u"fr"_s, u"en"_s, u"en-US"_s}},
        {{{"LANGUAGE", "::pt_BR:"}, {"LANG", "pt_BR.UTF-8"}}, {u"pt-BR"_s}},
        {{{"LANG", "C.UTF-8"}}, {}},
    };
    for (const Row& row : rows) {
        // A variable that is not in the row comes back as an empty byte array, so unset and empty
        // look the same to the function.
        const QStringList found =
            preferredLanguagesFromEnvironment([&row](const char* name) { return row.environment.value(name); });
        EXPECT_EQ(found, row.expected);
    }
}

TEST(LocalizationResolution, CodesAndOwnNames) {
    // The rows stand in the order of allCases, which the loop compares index by index. Reordering
    // the enumeration means reordering them too.
    const std::tuple<SupportedLanguage, QString, QString> rows[] = {
        {L::simplifiedChinese, u"zh-Hans"_s, u"简体中文"_s},
        {L::traditionalChinese, u"zh-Hant"_s, u"繁體中文"_s},
        {L::japanese, u"ja"_s, u"日本語"_s},
        {L::english, u"en"_s, u"English"_s},
        {L::korean, u"ko"_s, u"한국어"_s},
        {L::german, u"de"_s, u"Deutsch"_s},
        {L::french, u"fr"_s, u"Français"_s},
        {L::spanish, u"es"_s, u"Español"_s},
        {L::portuguese, u"pt"_s, u"Português"_s},
        {L::arabic, u"ar"_s, u"العربية"_s},
    };
    // This has to stop the test on a mismatch, because the loop uses one index for both lists and
    // could run past the shorter one.
    ASSERT_EQ(allCases<SupportedLanguage>().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& [language, code, name] = rows[i];
        EXPECT_EQ(allCases<SupportedLanguage>()[i], language);
        EXPECT_EQ(rawValue(language), code);
        EXPECT_EQ(displayName(language), name);
        EXPECT_EQ(fromRawValue<SupportedLanguage>(code), language);
    }
    // Codes are matched with their letter case, unlike the preferred language tags above, where
    // "zh-hant" is accepted. "auto" is a value of the setting and not a language, so it gives
    // nothing here.
    EXPECT_EQ(fromRawValue<SupportedLanguage>(u"zh-hans"), std::nullopt);
    EXPECT_EQ(fromRawValue<SupportedLanguage>(u"EN"), std::nullopt);
    EXPECT_EQ(fromRawValue<SupportedLanguage>(u"auto"), std::nullopt);
}

}  // namespace
}  // namespace corvanel
