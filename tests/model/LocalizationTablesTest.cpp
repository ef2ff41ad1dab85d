/*
 * Holds the translation tables against the key enumerations and the English texts. The
 * enumerations say which keys a table must have, and English says which placeholders a text must
 * carry and in what order. Other tests fix chosen English wordings, keep out words that do not
 * suit a Linux desktop, and check the forms used for counts. A new key needs an enumeration case,
 * a text in each table and higher counts in the tests.
 */
#include "model/AccessibilityStringKey.h"
#include "model/CommonStringKey.h"
#include "model/EQStringKey.h"
#include "model/LocalizationManager.h"
#include "model/LyricStringKey.h"
#include "model/LyricViewStringKey.h"
#include "model/MenuBarStringKey.h"
#include "model/PlaylistStringKey.h"
#include "model/PreferencesStringKey.h"
#include "model/QueueStringKey.h"
#include "model/SortStringKey.h"
#include "model/StatusBarStringKey.h"
#include "model/StatusInfoStringKey.h"
#include "model/ToastStringKey.h"
#include "model/TrackStringKey.h"
#include "model/VisualizerStringKey.h"
#include "model/FeatureStringKey.h"
#include "model/translations/TranslationTables.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace Qt::StringLiterals;

// Appends the key texts of one enumeration to the list and checks each on the way: it has to start
// with the prefix and lead back to the same case. The fixed count makes an added or removed case
// show up under its own prefix and not just in the total. E needs allCases, rawValue and
// fromRawValue.
template <class E>
void collect(QStringList& all, const char* prefix, qsizetype expectedCount) {
    const auto cases = allCases<E>();
    EXPECT_EQ(static_cast<qsizetype>(cases.size()), expectedCount) << prefix;
    for (E key : cases) {
        const QString text = rawValue(key);
        EXPECT_TRUE(text.startsWith(QLatin1String(prefix))) << text.toStdString();
        EXPECT_EQ(fromRawValue<E>(text), key) << text.toStdString();
        all << text;
    }
}

// Gathers the keys of the sixteen enumerations into one list. The counts add up to 945, the total
// that the next test and LocalizationManagerTest expect, so a new key raises its count here and
// the total in both places.
QStringList everyKey() {
    QStringList all;
    collect<CommonStringKey>(all, "common.", 74);
    collect<PlaylistStringKey>(all, "playlist.", 75);
    collect<SortStringKey>(all, "sort.", 10);
    collect<TrackStringKey>(all, "track.", 32);
    collect<QueueStringKey>(all, "queue.", 7);
    collect<EQStringKey>(all, "eq.", 13);
    collect<LyricStringKey>(all, "lyric.", 17);
    collect<LyricViewStringKey>(all, "lyricView.", 1);
    collect<ToastStringKey>(all, "toast.", 49);
    collect<StatusBarStringKey>(all, "statusbar.", 8);
    collect<StatusInfoStringKey>(all, "statusInfo.", 7);
    collect<MenuBarStringKey>(all, "menubar.", 38);
    collect<PreferencesStringKey>(all, "preferences.", 170);
    collect<VisualizerStringKey>(all, "visualizer.", 3);
    collect<AccessibilityStringKey>(all, "accessibility.", 22);
    collect<FeatureStringKey>(all, "ios.", 419);
    return all;
}

// The placeholders of a text in order: "%@", "%d" and the literal "%%".
QStringList placeholders(const QString& text) {
    // Matches are taken from left to right and do not overlap, so "%d%%" gives "%d" and then "%%".
    // Compiling the pattern once matters, as this runs for each key in each language.
    static const QRegularExpression pattern(u"%[@d%]"_s);
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

// Looks beyond "\n" and "\r", because the Unicode line and paragraph separators, the vertical tab
// and the form feed can break a line as well and are hard to see in a table.
bool hasLineBreak(const QString& text) {
    for (QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\v' ||
            c == u'\f')
            return true;
    }
    return false;
}

// One test over all tables: the same keys everywhere, placeholders as in
// English, no empty text, no stray line break.
TEST(LocalizationTables, EveryLanguageHoldsEveryKeyWithEnglishPlaceholders) {
    const QStringList keys = everyKey();
    // The sizes are asserted, since the comparisons below would say little with an incomplete list
    // of keys.
    ASSERT_EQ(keys.size(), 945);
    const QSet<QString> keySet(keys.begin(), keys.end());
    ASSERT_EQ(keySet.size(), 945) << "a key belongs to two enumerations";

    const QHash<QString, QString>& english = translations::table(SupportedLanguage::english);
    int withStringArguments = 0;
    int withIntegerFormats = 0;
    for (const QString& key : keys) {
        const QStringList marks = placeholders(english.value(key));
        // The bool adds 0 or 1, so a text with two "%@" counts once. The totals are numbers of
        // texts, not of placeholders.
        withStringArguments += marks.contains(u"%@"_s);
        withIntegerFormats += marks.contains(u"%d"_s);
    }
    EXPECT_EQ(withStringArguments, 85);
    EXPECT_EQ(withIntegerFormats, 13);

    for (SupportedLanguage language : allCases<SupportedLanguage>()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        // The list of pairs can name a key twice, whereas the hash keeps one entry for it. The two
        // sizes differ exactly when that has happened.
        const auto pairs = translations::pairs(language);
        const QHash<QString, QString>& table = translations::table(language);
        EXPECT_EQ(static_cast<qsizetype>(pairs.size()), table.size()) << "a key is listed twice";
        // Both iterators of the set below must come from the same list. Calling keys() once for
        // begin and once for end would give iterators into two different temporaries.
        const QList<QString> tableKeys = table.keys();
        // Comparing whole sets finds a missing key as well as one that no enumeration knows.
        EXPECT_EQ(QSet<QString>(tableKeys.begin(), tableKeys.end()), keySet);
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            const QString text = table.value(key);
            // Trimming makes a text of nothing but spaces fail too. A missing key gives an empty
            // string and fails here under its own name.
            EXPECT_FALSE(text.trimmed().isEmpty());
            // The lists are compared in order, as arguments are filled in by position: a
            // translation that swaps "%@" and "%d" would receive the wrong values.
            EXPECT_EQ(placeholders(text), placeholders(english.value(key)));
            // Every "%" belongs to a placeholder: the texts are printf formats.
            EXPECT_FALSE(QString(text).remove(QRegularExpression(u"%[@d%]"_s)).contains(u'%'));
            // This is the one text meant to stand on two lines. Its single "\n" is taken out
            // before the search for other breaks, so a "\r" beside it would still fail.
            if (key == u"ios.emptyState.importToStart"_s) {
                EXPECT_EQ(text.count(u'\n'), 1);
                EXPECT_FALSE(hasLineBreak(QString(text).remove(u'\n')));
            } else {
                EXPECT_FALSE(hasLineBreak(text));
            }
        }
        // Both name this project.
        EXPECT_TRUE(table.value(u"preferences.about.copyright"_s).contains(u"Kavio"_s));
        EXPECT_TRUE(table.value(u"ios.lyricShare.appStoreFooter"_s).contains(u"Kavio"_s));
        // A prefix for an error message that follows it.
        EXPECT_TRUE(table.value(u"ios.lyricsManagement.transcribeFailedPrefix"_s).endsWith(u' '));
        // A refused consent points to the switch under Preferences > AI
        // Companion, by the names that window and section have here.
        const QString consentPlace =
            table.value(u"preferences.window.title"_s) + u" > "_s + table.value(u"preferences.category.learning"_s);
        // The place is put together from this table's own names. Whoever renames the window or the
        // section in a language has to change the texts that quote them as well.
        EXPECT_TRUE(table.value(u"ios.musicSubtitle.permission.denied"_s).contains(consentPlace));
        EXPECT_TRUE(table.value(u"ios.musicSubtitle.permission.deniedMessage"_s).contains(consentPlace));
        // So do the texts of an AI configuration that cannot be used, and
        // those of an on-device server that is not set up, which name the
        // settings file that names it and the AI Mode that does without it.
        for (const char* key : {"ios.aiSettings.invalidBaseURL", "ios.aiSettings.invalidModel",
                                "ios.aiSettings.baseURLPlainHTTP", "ios.aiSettings.localModelNotSetUp",
                                "ios.aiSettings.localModelMustRunHere"})
            EXPECT_TRUE(table.value(QLatin1String(key)).contains(consentPlace)) << key;
        for (const char* key : {"ios.aiSettings.localModelNotSetUp", "ios.aiSettings.localModelMustRunHere"}) {
            const QString text = table.value(QLatin1String(key));
            // The name localModelBaseURL stays untranslated in each language, while the names of
            // the mode and of its cloud choice are the ones this table uses.
            EXPECT_TRUE(text.contains(u"localModelBaseURL"_s) && text.contains(u"%@"_s)) << key;
            EXPECT_TRUE(text.contains(table.value(u"ios.aiSettings.mode"_s))) << key;
            EXPECT_TRUE(text.contains(table.value(u"ios.aiSettings.modeCloud"_s))) << key;
        }
    }
}

TEST(LocalizationTables, EnglishTextsAsFixed) {
    const QHash<QString, QString>& english = translations::table(SupportedLanguage::english);
    // The rows hold the texts as stored, before any formatting, which is why the percent sign is
    // still doubled. Some keys contain "corvanel" while their text says Kavio: the key is fixed
    // and only the text is shown.
    const std::pair<const char*, QString> rows[] = {
        {"playlist.dropzone.createdWithTracks", u"Created playlist \"%@\" with %@ tracks"_s},
        {"ios.playlist.deleteConfirmation", u"Are you sure you want to delete「%@」? This action cannot be undone."_s},
        {"ios.player.a11y.playbackSpeedButton", u"Playback speed, %@×"_s},
        {"ios.download.inProgressPercent", u"Downloading… %d%%"_s},
        {"lyric.state.defaultText", u"CORVANEL LYRIC SHOW"_s},
        {"menubar.help.corvanelHelp", u"Kavio Help"_s},
        {"ios.lyricsManagement.transcribeFailedPrefix", u"Transcription failed: "_s},
        {"ios.aiSettings.predownloadModelReady", u"Speech model ready — transcription works offline"_s},
        {"playlist.alert.moveToTrash.messageNamed",
         u"Remove \"%@\" from the library? A file outside Kavio’s own folders stays where it is. Only a copy Kavio "
         u"downloaded or imported into its Media folder goes to the Trash."_s},
        {"ios.aiSettings.onDeviceUnavailableIntelligence", u"No local model server is set up"_s},
        // Which folders are watched and what watching does, as Kavio does it.
        {"preferences.general.autoMonitorHint",
         u"Folders you import or drop on the playlists are watched: new audio files in them join their playlists "
         u"(also those added while Kavio was closed), and deleted ones leave the library."_s},
    };
    for (const auto& [key, text] : rows)
        EXPECT_EQ(english.value(QLatin1String(key)), text) << key;

    // The "%d" texts are printf formats for the caller.
    const QByteArray format = english.value(u"ios.download.inProgressPercent"_s).toUtf8();
    // asprintf reads its format as UTF-8, hence the conversion above. It turns "%d" into 42 and
    // "%%" into a single percent sign.
    EXPECT_EQ(QString::asprintf(format.constData(), 42), u"Downloading… 42%"_s);
}

// Kavio runs on Linux: no text names another platform's product, place or
// framework. A web directory under its own name (Apple Podcasts) keeps it.
TEST(LocalizationTables, NoTextNamesAnotherPlatform) {
    // The two literals form one pattern, and the "|" at the end of the first keeps the words on
    // either side of the join apart. The word boundaries stop short names from matching inside
    // longer words. The Chinese terms at the end are searched for in the other languages too.
    static const QRegularExpression foreign(
        uR"(iCloud|\biOS\b|macOS|\bMac\b|Finder|\bDock\b|Keychain|Spotlight|Safari|App Store|\bSiri\b|Core ?Data|)"
        uR"(security-scoped|System Settings|Settings →|Apple(?![ -]Podcasts?| 播客)|访达|钥匙串|废纸篓)"_s);
    for (SupportedLanguage language : allCases<SupportedLanguage>()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        for (const translations::TranslationPair& pair : translations::pairs(language)) {
            // The stored text is UTF-8 and has to be decoded before the non-ASCII terms of the
            // pattern can match.
            const QString text = QString::fromUtf8(pair.text);
            EXPECT_FALSE(foreign.match(text).hasMatch()) << pair.key << ": " << text.toStdString();
        }
    }
    // Nor does it speak of a touch screen: on a desktop one clicks.
    static const QRegularExpression touch(uR"(\b[Tt]ap(s|ped|ping)?\b)"_s);
    // The pattern knows only the English word, so only the English table is searched. The word
    // boundaries let words such as "tape" pass.
    for (const translations::TranslationPair& pair : translations::pairs(SupportedLanguage::english))
        EXPECT_FALSE(touch.match(QString::fromUtf8(pair.text)).hasMatch()) << pair.key << ": " << pair.text;
}

// A song count reads right for one song and for two in every language, and
// Arabic takes its singular, dual and few forms.
TEST(LocalizationTables, SongAndTrackCountsAgreeWithTheCount) {
    // Shows a count in two steps: the count picks the key, then the number replaces "%d" in that
    // key's text. A text without "%d" comes back unchanged, which is how the forms for one and two
    // work.
    auto shown = [](SupportedLanguage language, long long count) {
        QString text = translations::table(language).value(rawValue(songCountKey(count)));
        return text.replace(u"%d"_s, QString::number(count));
    };
    // In English 1 alone takes the singular. 0 and 101 are plural, so the choice may not go by the
    // last digit.
    const std::pair<long long, QString> english[] = {
        {0, u"0 songs"_s},   {1, u"1 song"_s},      {2, u"2 songs"_s},     {3, u"3 songs"_s},       {10, u"10 songs"_s},
        {11, u"11 songs"_s}, {101, u"101 songs"_s}, {103, u"103 songs"_s}, {1000, u"1000 songs"_s},
    };
    for (const auto& [count, text] : english)
        EXPECT_EQ(shown(SupportedLanguage::english, count), text) << count;
    // The Arabic few form goes by the last two digits: 3 and 10 take it, and so does 103, which
    // leaves 3 after the hundred. 11, 99 and 100 share another form. One and two are written in
    // words, without a digit.
    const std::pair<long long, QString> arabic[] = {
        {1, u"أغنية واحدة"_s}, {2, u"أغنيتان"_s},   {3, u"3 أغانٍ"_s},      {10, u"10 أغانٍ"_s},
        {11, u"11 أغنية"_s},   {99, u"99 أغنية"_s}, {100, u"100 أغنية"_s}, {103, u"103 أغانٍ"_s},
    };
    for (const auto& [count, text] : arabic)
        EXPECT_EQ(shown(SupportedLanguage::arabic, count), text) << count;
    // The queue's track count takes the same forms.
    const auto tracks = [](SupportedLanguage language, long long count) {
        return translations::table(language).value(rawValue(trackCountKey(count))).replace(u"%d"_s,
                                                                                            QString::number(count));
    };
    EXPECT_EQ(tracks(SupportedLanguage::english, 1), u"1 track"_s);
    EXPECT_EQ(tracks(SupportedLanguage::english, 12), u"12 tracks"_s);
    // The dual says "two" in the noun itself, so no number appears and the replacement finds
    // nothing to do.
    EXPECT_EQ(tracks(SupportedLanguage::arabic, 2), u"مقطعان"_s);
    EXPECT_EQ(tracks(SupportedLanguage::arabic, 4), u"4 مقاطع"_s);
    EXPECT_EQ(tracks(SupportedLanguage::french, 1), u"1 titre"_s);
    EXPECT_EQ(shown(SupportedLanguage::german, 1), u"1 Song"_s);
    EXPECT_EQ(shown(SupportedLanguage::french, 1), u"1 morceau"_s);
    EXPECT_EQ(shown(SupportedLanguage::spanish, 1), u"1 canción"_s);
    EXPECT_EQ(shown(SupportedLanguage::portuguese, 1), u"1 música"_s);
    // So does the count of files an import could not read.
    const auto unreadable = [](SupportedLanguage language, long long count) {
        return translations::table(language).value(rawValue(unreadableCountKey(count))).replace(u"%d"_s,
                                                                                                QString::number(count));
    };
    EXPECT_EQ(unreadable(SupportedLanguage::english, 1), u"1 file could not be read"_s);
    EXPECT_EQ(unreadable(SupportedLanguage::english, 12), u"12 files could not be read"_s);
    EXPECT_EQ(unreadable(SupportedLanguage::arabic, 1), u"تعذّرت قراءة ملف واحد"_s);
    EXPECT_EQ(unreadable(SupportedLanguage::arabic, 2), u"تعذّرت قراءة ملفين"_s);
    EXPECT_EQ(unreadable(SupportedLanguage::arabic, 5), u"تعذّرت قراءة 5 ملفات"_s);
    // 11 lies just past the few form that 5 takes above, so the noun changes although both texts
    // show their number.
    EXPECT_EQ(unreadable(SupportedLanguage::arabic, 11), u"تعذّرت قراءة 11 ملف"_s);
    EXPECT_EQ(unreadable(SupportedLanguage::german, 1), u"1 Datei konnte nicht gelesen werden"_s);
    for (SupportedLanguage language : allCases<SupportedLanguage>()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        // The texts for one and two name their number themselves.
        for (long long count : {1LL, 2LL}) {
            // A text must carry the same placeholders as the English one, so these keys can have
            // none in any language. A language without a dual writes the 2 into its text, as
            // English does with "2 songs".
            EXPECT_FALSE(translations::table(language).value(rawValue(songCountKey(count))).contains(u'%')) << count;
            EXPECT_FALSE(translations::table(language).value(rawValue(unreadableCountKey(count))).contains(u'%'))
                << count;
        }
    }
}

// The text is neither trimmed nor changed in case before it is compared, and only the enumeration
// asked for is searched: "sort.section" is a valid key, but not one of CommonStringKey.
TEST(LocalizationTables, KeyFromTextIsAnExactMatch) {
    EXPECT_EQ(fromRawValue<CommonStringKey>(u"common.ok"), CommonStringKey::ok);
    EXPECT_EQ(fromRawValue<CommonStringKey>(u"Common.ok"), std::nullopt);
    EXPECT_EQ(fromRawValue<CommonStringKey>(u"common.ok "), std::nullopt);
    EXPECT_EQ(fromRawValue<CommonStringKey>(u"sort.section"), std::nullopt);
    // From here on the case names differ from the ends of their texts, so the text cannot be
    // worked out from the name. The tables are keyed by the text, which means that a case can be
    // renamed freely as long as its text stays the same.
    EXPECT_EQ(rawValue(SortStringKey::sort), u"sort.section"_s);
    EXPECT_EQ(rawValue(CommonStringKey::continueButton), u"common.continue"_s);
    EXPECT_EQ(rawValue(CommonStringKey::playModeRepeatOne), u"common.playMode.repeatOne"_s);
    EXPECT_EQ(rawValue(PlaylistStringKey::windowTitle), u"playlist.window.title"_s);
    EXPECT_EQ(rawValue(MenuBarStringKey::menuCorvanelHelp), u"menubar.help.corvanelHelp"_s);
}

}  // namespace
}  // namespace corvanel
