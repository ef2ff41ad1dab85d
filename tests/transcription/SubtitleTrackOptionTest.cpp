/*
 * Checks how language codes are cleaned up, how a stored track preference is read and in which
 * order subtitle tracks are tried. A preference can name a track, a language or both, or be
 * "auto"; the interface language and then the system's languages take part after it. Small helpers
 * build options and reduce results to ids, so most expectations are plain lists in trying order.
 * The last test goes through the shared settings instead of passing the values in, so it changes
 * state that outlives it.
 */
#include "model/SettingsManager.h"
#include "transcription/SubtitleTrackOption.h"

#include <QSet>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Kind = SubtitleTrackOption::SourceKind;

// The id text also serves as the display name, so a test that needs two options differing only in
// name has to change the name itself. The language is stored as given, without normalising, which
// lets a test pass a raw code.
SubtitleTrackOption option(const char* id, Kind kind, std::optional<QString> language, qint64 sortIndex) {
    return SubtitleTrackOption{QString::fromLatin1(id), kind, language, QString::fromLatin1(id), sortIndex};
}

// Keeps order and repeats, so a track listed twice would show up in a comparison.
QStringList ids(const QList<SubtitleTrackOption>& options) {
    QStringList out;
    for (const auto& o : options)
        out << o.id;
    return out;
}

// The system languages are passed in, with en-US as the default, so the result doesn't depend on
// the machine that runs the test.
QStringList order(const QList<SubtitleTrackOption>& options, const QString& preference, const QString& interface,
                  const QStringList& system = {QStringLiteral("en-US")}) {
    return ids(SubtitleTrackOption::availableOptions(options, preference, interface, system));
}

TEST(SubtitleTrackOption, NormalisedCodesAndCandidates) {
    // Codes are trimmed and put in lower case, with hyphens for underscores. A three-letter code
    // that has a two-letter form is shortened, also in front of a region, as ger-DE to de-de.
    // Codes without a short form, such as yue, and the marker und stay as they are.
    const std::pair<const char*, const char*> codes[] = {
        {" zh_Hant ", "zh-hant"}, {"pt-BR", "pt-br"}, {"EN", "en"},   {"eng", "en"}, {"jpn", "ja"}, {"fre", "fr"},
        {"ger-DE", "de-de"},      {"und", "und"},     {"yue", "yue"}, {"", ""},
    };
    for (const auto& [in, out] : codes)
        EXPECT_EQ(SubtitleTrackOption::normalizedLanguageCode(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    // Candidates run from narrow to wide: the code itself, then the regions that write the same
    // script, then the bare language. The regions of the other script are left out, so zh-Hans
    // below offers zh-cn and zh-sg but not zh-tw.
    EXPECT_EQ(SubtitleTrackOption::languageCandidates(QStringLiteral("zh_Hant")),
              (QStringList{"zh-hant", "zh-tw", "zh-hk", "zh-mo", "zh"}));
    EXPECT_EQ(SubtitleTrackOption::languageCandidates(QStringLiteral("zh-Hans")),
              (QStringList{"zh-hans", "zh-cn", "zh-sg", "zh"}));
    EXPECT_EQ(SubtitleTrackOption::languageCandidates(QStringLiteral("pt-BR")), (QStringList{"pt-br", "pt"}));
    EXPECT_EQ(SubtitleTrackOption::languageCandidates(QStringLiteral("EN")), QStringList{"en"});
    EXPECT_TRUE(SubtitleTrackOption::languageCandidates(QString()).isEmpty());
    // The first of several equal strings keeps its place, and empty ones are dropped.
    EXPECT_EQ(uniqueNonEmptyStrings({"a", "", "b", "a"}), (QStringList{"a", "b"}));
}

TEST(SubtitleTrackOption, PreferenceForms) {
    // The id runs from the first colon to the bar, so the colon inside "sidecar:a.srt" belongs to
    // it. An id of spaces only counts as none.
    EXPECT_EQ(SubtitleTrackOption::optionIDFromPreference(QStringLiteral("option:sidecar:a.srt|lang:ja")),
              QStringLiteral("sidecar:a.srt"));
    EXPECT_EQ(SubtitleTrackOption::optionIDFromPreference(QStringLiteral("option:  ")), std::nullopt);
    EXPECT_EQ(SubtitleTrackOption::optionIDFromPreference(QStringLiteral("lang:ja")), std::nullopt);
    EXPECT_EQ(SubtitleTrackOption::languageFromPreference(QStringLiteral("lang:pt_BR")), QStringLiteral("pt-br"));
    // The language is found after the bar whatever stands in front of it, and it comes back
    // normalised.
    EXPECT_EQ(SubtitleTrackOption::languageFromPreference(QStringLiteral("x|lang:JA")), QStringLiteral("ja"));
    EXPECT_EQ(SubtitleTrackOption::languageFromPreference(QStringLiteral("auto")), std::nullopt);
    // The list is walked in order and unknown languages are skipped, so xx gives way to zh-TW,
    // whose region selects the traditional script. A region the app has no language for falls back
    // to the base, fr-CA to fr, and a list without any match gives en.
    EXPECT_EQ(SubtitleTrackOption::appLanguageFromPreferredLanguages({"xx", "zh-TW"}), QStringLiteral("zh-Hant"));
    EXPECT_EQ(SubtitleTrackOption::appLanguageFromPreferredLanguages({"zh-Hans-CN"}), QStringLiteral("zh-Hans"));
    EXPECT_EQ(SubtitleTrackOption::appLanguageFromPreferredLanguages({"fr-CA", "en-US"}), QStringLiteral("fr"));
    EXPECT_EQ(SubtitleTrackOption::appLanguageFromPreferredLanguages({"sv"}), QStringLiteral("en"));
}

TEST(SubtitleTrackOption, TryingOrder) {
    // The sort index counts separately for embedded and sidecar tracks here, so both kinds have an
    // index 0 and the index alone can't decide the order.
    const auto embEn = option("embedded:sbtl:1", Kind::embedded, QStringLiteral("en"), 0);
    const auto sideFr = option("sidecar:film.fr.srt", Kind::sidecar, QStringLiteral("fr"), 0);
    const auto embPt = option("embedded:sbtl:2", Kind::embedded, QStringLiteral("pt-pt"), 1);
    const auto embBr = option("embedded:sbtl:3", Kind::embedded, QStringLiteral("pt-br"), 2);
    const auto sidePt = option("sidecar:film.pt.srt", Kind::sidecar, QStringLiteral("pt-pt"), 1);
    const auto sideJa = option("sidecar:film.ja.srt", Kind::sidecar, QStringLiteral("ja"), 2);
    const auto sideHk = option("sidecar:film.zh-HK.srt", Kind::sidecar, QStringLiteral("zh-hk"), 3);
    const auto sideJaJp = option("sidecar:film.ja-JP.srt", Kind::sidecar, QStringLiteral("ja-jp"), 4);
    const auto noLang1 = option("sidecar:b", Kind::sidecar, std::nullopt, 1);
    const auto noLang0 = option("sidecar:a", Kind::sidecar, std::nullopt, 0);
    const auto noLangEmb = option("embedded:text:9", Kind::embedded, std::nullopt, 5);

    // Each case holds the full expected order, so it checks the tracks that come after the best
    // match too.
    struct Case {
        QList<SubtitleTrackOption> options;
        const char* preference;
        const char* interface;
        QStringList system;
        QStringList expected;
    };
    // A named track comes first, then the preferred language, then the interface language. For the
    // missing gone.srt with lang:ja, the Japanese track leads and the English one follows through
    // the interface. A region matches exactly first and by base language next, so lang:pt_BR takes
    // pt-br before pt-pt, yet pt-pt before en. Without any match embedded tracks precede sidecar
    // ones, even with index 5 against 0. The value "auto" brings in the system languages, but
    // "AUTO" doesn't: there fr gains nothing and the embedded track leads.
    const Case cases[] = {
        {{}, "lang:en", "en", {"en"}, {}},
        {{noLang1, noLangEmb, noLang0}, "auto", "auto", {"en"}, {"embedded:text:9", "sidecar:a", "sidecar:b"}},
        {{embEn, sideFr}, "auto", "auto", {"fr-CA", "en-US"}, {"sidecar:film.fr.srt", "embedded:sbtl:1"}},
        {{embPt, embBr}, "lang:pt_BR", "en", {"en"}, {"embedded:sbtl:3", "embedded:sbtl:2"}},
        {{embEn, sidePt}, "lang:pt_BR", "en", {"en"}, {"sidecar:film.pt.srt", "embedded:sbtl:1"}},
        {{embEn, sideJa, sideFr},
         "option:sidecar:film.fr.srt|lang:ja",
         "en",
         {"en"},
         {"sidecar:film.fr.srt", "embedded:sbtl:1", "sidecar:film.ja.srt"}},
        {{embEn, sideJa, sideFr},
         "option:sidecar:gone.srt|lang:ja",
         "en",
         {"en"},
         {"sidecar:film.ja.srt", "embedded:sbtl:1", "sidecar:film.fr.srt"}},
        {{embEn, sideFr}, "option:sidecar:gone.srt|lang:ja", "fr", {"en"}, {"sidecar:film.fr.srt", "embedded:sbtl:1"}},
        {{sideFr, embEn}, "option:  ", "en", {"fr"}, {"embedded:sbtl:1", "sidecar:film.fr.srt"}},
        {{embEn, sideHk}, "auto", "zh-Hant", {"en"}, {"sidecar:film.zh-HK.srt", "embedded:sbtl:1"}},
        {{embEn, sideJaJp}, "auto", "ja", {"en"}, {"sidecar:film.ja-JP.srt", "embedded:sbtl:1"}},
        {{sideFr, embPt}, "auto", "AUTO", {"fr"}, {"embedded:sbtl:2", "sidecar:film.fr.srt"}},
    };
    // The preference and the interface language are printed on failure, as the cases share one
    // expectation.
    for (const Case& c : cases)
        EXPECT_EQ(order(c.options, QString::fromLatin1(c.preference), QString::fromLatin1(c.interface), c.system),
                  c.expected)
            << c.preference << " / " << c.interface;
}

TEST(SubtitleTrackOption, ThreeLetterTagsMeetTwoLetterLanguages) {
    // The tags go through the same normalising as a language read from a file would need, so eng
    // and jpn are stored as en and ja and can meet the two-letter interface code.
    const auto eng = option("embedded:sbtl:1", Kind::embedded, SubtitleTrackOption::normalizedLanguageCode("eng"), 0);
    const auto jpn = option("embedded:sbtl:2", Kind::embedded, SubtitleTrackOption::normalizedLanguageCode("jpn"), 1);
    EXPECT_EQ(order({eng, jpn}, QStringLiteral("auto"), QStringLiteral("ja")).first(),
              QStringLiteral("embedded:sbtl:2"));
    // The preferred language outranks the interface language, so en wins although ja is the
    // interface and the Japanese track comes first in the input.
    EXPECT_EQ(order({jpn, eng}, QStringLiteral("lang:en"), QStringLiteral("ja")).first(),
              QStringLiteral("embedded:sbtl:1"));
    // Codes stored unnormalised still match.
    const auto raw = option("embedded:sbtl:3", Kind::embedded, QStringLiteral("fre"), 2);
    EXPECT_EQ(order({eng, raw}, QStringLiteral("lang:fr"), QStringLiteral("en")).first(),
              QStringLiteral("embedded:sbtl:3"));
}

TEST(SubtitleTrackOption, RepeatsAndTiesAndEquality) {
    const auto a1 = option("sidecar:x", Kind::sidecar, QStringLiteral("en"), 0);
    auto a2 = a1;
    a2.fallbackName = QStringLiteral("other");
    const auto b = option("embedded:sbtl:1", Kind::embedded, std::nullopt, 0);
    // Two options share the id sidecar:x, but it is listed only once. The preference also lifts it
    // above the embedded track, which would lead without one.
    EXPECT_EQ(order({b, a1, a2}, QStringLiteral("option:sidecar:x"), QStringLiteral("en")),
              (QStringList{"sidecar:x", "embedded:sbtl:1"}));
    // Ties on kind, index and id keep their input order.
    const QList<SubtitleTrackOption> sorted = SubtitleTrackOption::sorted({a2, a1});
    // The sort must be stable: a2 went in first and stays first, recognised by its changed name.
    EXPECT_EQ(sorted[0].fallbackName, QStringLiteral("other"));
    EXPECT_NE(a1, a2);
    // The name counts in equality, so a1 and a2 both stay in the set while the repeated a1 is
    // merged. The hash has to agree with equality for this to hold.
    EXPECT_EQ((QSet<SubtitleTrackOption>{a1, a1, a2}).size(), 2);
    EXPECT_EQ(subtitleSourceKindFromRawValue(QStringLiteral("sidecar")), Kind::sidecar);
    // Raw values must match in case, so a capital letter gives no kind.
    EXPECT_EQ(subtitleSourceKindFromRawValue(QStringLiteral("Sidecar")), std::nullopt);
}

TEST(SubtitleTrackOption, ReadsTheStoredPreferenceAndInterfaceLanguage) {
    // The settings object is shared by the whole process, so both values are set before the call
    // that reads them. Fixing the interface language at en also keeps the result free of what was
    // stored before.
    SettingsManager::shared().setSubtitleTrackPreference(QStringLiteral("lang:ja"));
    SettingsManager::shared().setAppLanguage(QStringLiteral("en"));
    const auto en = option("embedded:sbtl:1", Kind::embedded, QStringLiteral("en"), 0);
    const auto ja = option("sidecar:f.ja.srt", Kind::sidecar, QStringLiteral("ja"), 0);
    EXPECT_EQ(ids(SubtitleTrackOption::availableOptions({en, ja})).first(), QStringLiteral("sidecar:f.ja.srt"));
    SettingsManager::shared().setSubtitleTrackPreference(QString());
    // With the preference cleared, nothing favours Japanese any more and the embedded English
    // track leads.
    EXPECT_EQ(ids(SubtitleTrackOption::availableOptions({en, ja})).first(), QStringLiteral("embedded:sbtl:1"));
}

}  // namespace
}  // namespace corvanel
