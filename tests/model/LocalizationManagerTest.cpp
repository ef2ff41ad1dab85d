/*
 * Exercises LocalizationManager over settings kept in a temporary folder: choosing a language,
 * looking up texts, filling placeholders and serving the shared instance. Lookups read the stored
 * setting at each call, whereas currentLanguage and its signal move only when a language is set or
 * the preference is applied. The fixture builds its manager on first use, so a test writes the
 * setting and the preferred list it wants to start from before it first calls manager().
 */
#include "model/CommonStringKey.h"
#include "model/LocalizationManager.h"
#include "model/PlaylistStringKey.h"
#include "model/SettingsManager.h"
#include "model/ToastStringKey.h"
#include "model/FeatureStringKey.h"
#include "platform/defaults/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace corvanel {
namespace {

using namespace Qt::StringLiterals;
using L = SupportedLanguage;

class LocalizationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(u"Corvanel.conf"_s));
        settings = std::make_unique<SettingsManager>(defaults.get());
    }

    // Builds the manager on the first call and hands out the same one until manager_ is reset. The
    // lambda reads the fixture's preferred list when it is called, so a test can change that list
    // later. The signal is connected after construction, so published holds only what is sent from
    // then on.
    LocalizationManager& manager() {
        if (!manager_) {
            manager_ = std::make_unique<LocalizationManager>(settings.get(), [this] { return preferred; });
            QObject::connect(manager_.get(), &LocalizationManager::currentLanguageChanged,
                             [this](SupportedLanguage language) { published.push_back(language); });
        }
        return *manager_;
    }

    // Reads the table entry directly, without the lookup and its fallbacks, so that a test can
    // compare a lookup with the raw text.
    QString text(L language, const QString& key) { return manager().translations()[rawValue(language)][key]; }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // manager goes before the settings it points to, the settings before their defaults, and the
    // folder with the file goes last.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    QStringList preferred;
    std::vector<SupportedLanguage> published;
    std::unique_ptr<LocalizationManager> manager_;
};

TEST_F(LocalizationManagerTest, StoredSettingGivesTheLanguageInEffect) {
    struct Row {
        QString stored;
        QStringList preferred;
        SupportedLanguage expected;
    };
    // A stored code counts only when it matches exactly. "it" is not supported, so the preferred
    // de-DE decides; "JA" differs in case from "ja", and with no preferred language the result is
    // English.
    const Row rows[] = {
        {u"auto"_s, {u"it-IT"_s, u"fr-CA"_s}, L::french},
        {u"auto"_s, {u"it-IT"_s}, L::english},
        {u"auto"_s, {}, L::english},
        {u"auto"_s, {u"zh_TW.UTF-8"_s}, L::traditionalChinese},
        {u"ja"_s, {u"fr-FR"_s}, L::japanese},
        {u"zh-Hant"_s, {}, L::traditionalChinese},
        {u"it"_s, {u"de-DE"_s}, L::german},  // not one of ours: as for "auto"
        {u"JA"_s, {}, L::english},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.toStdString());
        settings->setAppLanguage(row.stored);
        preferred = row.preferred;
        // Without the reset the manager of the previous row would stay in use. The new one has to
        // find its language while it is constructed, as nothing is applied afterwards.
        manager_.reset();
        EXPECT_EQ(manager().currentLanguage(), row.expected);
        EXPECT_EQ(manager().effectiveLanguage(), row.expected);
        EXPECT_EQ(settings->appLanguage(), row.stored);  // left as stored
    }
}

TEST_F(LocalizationManagerTest, SetLanguageStoresTheCodeAndPublishes) {
    // This list plays no part while German is set. It decides once the choice goes back to
    // automatic.
    preferred = {u"ko-KR"_s};
    manager().setLanguage(L::german);
    EXPECT_EQ(settings->appLanguage(), u"de"_s);
    EXPECT_EQ(manager().currentLanguage(), L::german);
    EXPECT_EQ(manager().localizedString(u"common.cancel"_s), u"Abbrechen"_s);

    // No language means automatic: "auto" is stored, and ko-KR from the preferred list gives
    // Korean. The signal carries that resolved language.
    manager().setLanguage(std::nullopt);
    EXPECT_EQ(settings->appLanguage(), u"auto"_s);
    EXPECT_EQ(manager().currentLanguage(), L::korean);
    EXPECT_EQ(published, (std::vector<SupportedLanguage>{L::german, L::korean}));
}

TEST_F(LocalizationManagerTest, ApplyingThePreferencePublishesEveryTime) {
    settings->setAppLanguage(u"fr"_s);
    // The first call also builds the manager, which starts in French already. So neither call
    // changes the language, and both still publish it.
    manager().applyLanguagePreference();
    manager().applyLanguagePreference();
    EXPECT_EQ(published, (std::vector<SupportedLanguage>{L::french, L::french}));
}

TEST_F(LocalizationManagerTest, LookupsFollowTheSettingBeforeAnythingIsPublished) {
    settings->setAppLanguage(u"en"_s);
    // This lookup builds the manager while the setting is English, which is why currentLanguage
    // stays English below until the preference is applied.
    EXPECT_EQ(manager().localizedString(CommonStringKey::cancel), u"Cancel"_s);

    // The preferences pane writes the setting; windows redraw only when the
    // pane then applies it.
    settings->setAppLanguage(u"es"_s);
    EXPECT_EQ(manager().localizedString(CommonStringKey::cancel), u"Cancelar"_s);
    EXPECT_EQ(manager().currentLanguage(), L::english);
    EXPECT_TRUE(published.empty());

    manager().applyLanguagePreference();
    EXPECT_EQ(manager().currentLanguage(), L::spanish);
}

TEST_F(LocalizationManagerTest, FixedLanguageLookupIgnoresTheSetting) {
    settings->setAppLanguage(u"de"_s);
    // The expected text is read from the Japanese table itself, so this line checks which table is
    // used and not the wording.
    EXPECT_EQ(manager().localizedString(u"common.ok"_s, L::japanese), text(L::japanese, u"common.ok"_s));
    EXPECT_EQ(manager().localizedString(CommonStringKey::cancel, L::japanese), u"キャンセル"_s);
    EXPECT_EQ(manager().localizedString(CommonStringKey::cancel), u"Abbrechen"_s);
}

TEST_F(LocalizationManagerTest, MissingTextsFallBackToEnglishThenTheKey) {
    // Small tables of our own make the gaps certain. German has no "common.ok", and the languages
    // not filled in here stay empty. The enum's numeric value is the index into the tables.
    LocalizationManager::Tables tables;
    tables[static_cast<std::size_t>(L::english)] = {{u"common.ok"_s, u"OK"_s}, {u"common.cancel"_s, u"Cancel"_s}};
    tables[static_cast<std::size_t>(L::german)] = {{u"common.cancel"_s, u"Abbrechen"_s}};
    settings->setAppLanguage(u"de"_s);
    LocalizationManager local(tables, settings.get(), [] { return QStringList(); });

    EXPECT_EQ(local.localizedString(u"common.cancel"_s), u"Abbrechen"_s);
    EXPECT_EQ(local.localizedString(u"common.ok"_s), u"OK"_s);
    EXPECT_EQ(local.localizedString(u"common.nothing"_s), u"common.nothing"_s);
    // Arabic has an empty table and English lacks the key too, so both steps of the fallback fail
    // and the key itself comes back.
    EXPECT_EQ(local.localizedString(u"common.nothing"_s, L::arabic), u"common.nothing"_s);
    EXPECT_EQ(local.localizedString(u""_s), u""_s);

    // With the real tables as well.
    EXPECT_EQ(manager().localizedString(u"common.nothing"_s), u"common.nothing"_s);
}

TEST_F(LocalizationManagerTest, ArgumentsFillPlaceholdersInOrder) {
    settings->setAppLanguage(u"en"_s);
    struct Row {
        QStringList arguments;
        QString expected;
    };
    // The first argument fills the first "%@" and the second the next. With one argument the
    // second "%@" stays in the text, and a third argument is dropped because no placeholder is
    // left for it.
    const Row rows[] = {
        {{u"12"_s, u"3"_s}, u"Added 12 · skipped 3 duplicates"_s},
        {{u"12"_s}, u"Added 12 · skipped %@ duplicates"_s},
        {{u"12"_s, u"3"_s, u"99"_s}, u"Added 12 · skipped 3 duplicates"_s},
        {{}, u"Added %@ · skipped %@ duplicates"_s},
        // An argument is never searched for placeholders itself.
        {{u"%@"_s, u"3"_s}, u"Added %@ · skipped 3 duplicates"_s},
        {{u"%@ and %@"_s, u"%d%%"_s}, u"Added %@ and %@ · skipped %d%% duplicates"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(u"|"_s).toStdString());
        EXPECT_EQ(manager().localizedString(PlaylistStringKey::dropzoneFolderImportSummary, row.arguments),
                  row.expected);
    }
    EXPECT_EQ(manager().localizedString(ToastStringKey::addToPlaylistSuccess, {u"%@ mix"_s}), u"Added to \"%@ mix\""_s);
    // The no-break spaces belong to the French text and not to the argument. They are written as
    // escapes because they look like plain spaces in an editor.
    EXPECT_EQ(manager().localizedString(ToastStringKey::addToPlaylistSuccess, {u"Road Trip"_s}, L::french),
              u"Ajouté à «\u00A0Road Trip\u00A0»"_s);
    // "%d" texts come back for the caller to format.
    EXPECT_EQ(manager().localizedString(u"ios.download.inProgressPercent"_s, {u"42"_s}), u"Downloading… %d%%"_s);
}

// An argument that reads in the other direction than the sentence is set
// apart (in Arabic a left-to-right isolate, in English a first-strong one, to
// the pop isolate), so ".ogg" after Arabic words keeps its dot in front; a
// time range in Arabic keeps its order; lone numbers and same-direction names
// stay as they are.
TEST_F(LocalizationManagerTest, ArgumentsOfTheOtherDirectionAreSetApart) {
    // These marks are invisible, so they are built from their code points to keep the expected
    // texts readable.
    const QString lri(QChar(0x2066)), fsi(QChar(0x2068)), pdi(QChar(0x2069));
    struct Row {
        L language;
        QStringList arguments;
        QString expected;
    };
    // The "3" is an argument in each row and is never wrapped, as a lone number reads the same in
    // both directions. The time range has no letters either, but its parts could change places
    // inside Arabic text, so it is wrapped.
    const Row rows[] = {
        {L::arabic, {u"3"_s, u".ogg, .opus"_s},
         u"تم تخطي 3: لا يشغّل Kavio ‏"_s + lri + u".ogg, .opus"_s + pdi},
        {L::arabic, {u"3"_s, u"00:12\u201300:15"_s},
         u"تم تخطي 3: لا يشغّل Kavio ‏"_s + lri + u"00:12\u201300:15"_s + pdi},
        {L::english, {u"3"_s, u".ogg, .opus"_s}, u"3 skipped: Kavio does not play .ogg, .opus"_s},
        {L::english, {u"3"_s, u"مزيج"_s}, u"3 skipped: Kavio does not play "_s + fsi + u"مزيج"_s + pdi},
        {L::arabic, {u"3"_s, u"مزيج"_s}, u"تم تخطي 3: لا يشغّل Kavio ‏مزيج"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(u"|"_s).toStdString());
        EXPECT_EQ(manager().localizedString(u"playlist.toast.unsupportedSkipped"_s, row.arguments, row.language),
                  row.expected);
    }
}

TEST_F(LocalizationManagerTest, SharedManagerServesTheConveniences) {
    settings->setAppLanguage(u"pt"_s);
    // The free functions below take no manager and therefore answer from the shared one.
    LocalizationManager::setShared(std::make_unique<LocalizationManager>(settings.get(), [] { return QStringList(); }));
    EXPECT_EQ(localized(CommonStringKey::ok), u"OK"_s);
    EXPECT_EQ(localized(FeatureStringKey::playlistOfflineCheckRatio, {u"3"_s, u"5"_s}),
              u"3 de 5 faixas disponíveis offline"_s);
    EXPECT_EQ(localizedText(u"common.cancel"_s), u"Cancelar"_s);
    // The shared manager points to this fixture's settings, so it has to go before they are
    // destroyed.
    LocalizationManager::setShared(nullptr);
}

TEST_F(LocalizationManagerTest, FollowsTheSharedSettingsWhenTheyAreReplaced) {
    // A manager over the shared settings keeps working after they change hands.
    auto firstDefaults = std::make_unique<UserDefaults>(dir.filePath(u"first.conf"_s));
    // The settings keep a plain pointer to their defaults, so the test owns both UserDefaults
    // objects to its end, even after the settings have been handed over.
    auto first = std::make_unique<SettingsManager>(firstDefaults.get());
    first->setAppLanguage(u"fr"_s);
    SettingsManager::setShared(std::move(first));
    // With nullptr the manager has no settings of its own and asks for the shared ones at each
    // lookup. A pointer remembered from here would still lead to the first settings after the
    // exchange below.
    LocalizationManager shared(nullptr, [] { return QStringList(); });
    EXPECT_EQ(shared.localizedString(u"common.cancel"_s), u"Annuler"_s);

    auto secondDefaults = std::make_unique<UserDefaults>(dir.filePath(u"second.conf"_s));
    auto second = std::make_unique<SettingsManager>(secondDefaults.get());
    second->setAppLanguage(u"ja"_s);
    SettingsManager::setShared(std::move(second));
    EXPECT_EQ(shared.localizedString(u"common.cancel"_s), u"キャンセル"_s);
    // The shared settings are dropped while secondDefaults, which they use, still exists.
    SettingsManager::setShared(nullptr);
}

TEST_F(LocalizationManagerTest, TranslationsHoldTheTenTables) {
    const auto& translations = manager().translations();
    // The loop below looks tables up by language code, and a code without a table would count as 0
    // texts. 945 is the sum of the key counts that LocalizationTablesTest lists for each
    // enumeration.
    ASSERT_EQ(translations.size(), 10);
    for (SupportedLanguage language : allCases<SupportedLanguage>())
        EXPECT_EQ(translations.value(rawValue(language)).size(), 945) << rawValue(language).toStdString();
}

}  // namespace
}  // namespace corvanel
