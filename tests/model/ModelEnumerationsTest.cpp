/*
 * Pins the text forms of the model enumerations and of the theme identifiers, so a renamed or
 * reordered case fails a test. A shared helper walks allCases for one enumeration, collects the
 * raw texts in order and converts each one back on the way. Further tables feed near misses to
 * fromRawValue and normalizedThemeID: the first answers nullopt, the second falls back to one
 * fixed identifier.
 */
#include "model/AppThemeCatalog.h"
#include "model/LearningAIProviderMode.h"
#include "model/LearningExplanationIntent.h"
#include "model/LearningSubtitleDisplayMode.h"
#include "model/PlayMode.h"
#include "model/PlayerStageScenePreference.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Collects the texts in the order allCases yields them. The round trip uses EXPECT because ASSERT
// can only stand in a function that returns void, and this one returns the list.
template <class E>
QStringList rawValuesInOrder() {
    QStringList names;
    for (E value : allCases<E>()) {
        names << rawValue(value);
        EXPECT_EQ(fromRawValue<E>(rawValue(value)), value);
    }
    return names;
}

TEST(ModelEnumerations, RawValuesInDeclarationOrderAndBack) {
    EXPECT_EQ(rawValuesInOrder<PlayerStageScenePreference>(),
              QStringList({"automatic", "lyricStage", "posterLyrics", "cassetteLED", "discSpectrum", "beatFireworks",
                           "auroraFlow", "subtitleSpotlight", "rippleRings", "stageLights", "turntable",
                           "luminousLyrics", "aiComposed", "off"}));
    EXPECT_EQ(rawValuesInOrder<LearningSubtitleDisplayMode>(),
              QStringList({"original", "translation", "bilingual", "hidden"}));
    EXPECT_EQ(rawValuesInOrder<LearningAIProviderMode>(), QStringList({"auto", "onDevice", "cloud"}));
    EXPECT_EQ(rawValuesInOrder<LearningExplanationIntent>(), QStringList({"language", "song"}));
    EXPECT_EQ(rawValuesInOrder<PlayMode>(), QStringList({"sequential", "repeatOne", "repeatAll", "shuffle", "single"}));
}

TEST(ModelEnumerations, FromRawValueIsAnExactCaseSensitiveMatch) {
    struct Row {
        QString text;
        std::optional<PlayMode> expected;
    };
    const Row rows[] = {
        {"sequential", PlayMode::sequential},
        {"repeatOne", PlayMode::repeatOne},
        {"repeatAll", PlayMode::repeatAll},
        {"shuffle", PlayMode::shuffle},
        {"single", PlayMode::single},
        {"Shuffle", std::nullopt},
        {"repeatone", std::nullopt},
        {" single", std::nullopt},
        {"single ", std::nullopt},
        {"", std::nullopt},
        {"random", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(fromRawValue<PlayMode>(row.text), row.expected);
    }
    // Enumerator and text differ here: automatic is written as "auto", so the C++ name itself is
    // not accepted as input.
    EXPECT_EQ(fromRawValue<LearningAIProviderMode>(u"auto"), LearningAIProviderMode::automatic);
    EXPECT_EQ(fromRawValue<LearningAIProviderMode>(u"automatic"), std::nullopt);
}

TEST(AppThemeCatalog, NormalisesUnknownIdentifiersToClassicGreen) {
    const QStringList catalogue{"classicGreen", "examDesk",   "nightFocus", "vocabSprint", "cityAfterSchool",
                                "afterSchool",  "sakuraDesk", "oceanFocus", "minimalPro"};
    EXPECT_EQ(AppThemeCatalog::themeIDs(), catalogue);
    for (const QString& id : catalogue)
        EXPECT_EQ(AppThemeCatalog::normalizedThemeID(id), id);
    // The lookup is exact: a changed capital or a leading space makes "oceanFocus" unknown, and
    // the answer is then classicGreen, not the closest match.
    for (const QString id : {"system", "customAccent", "", "OceanFocus", "oceanfocus", " oceanFocus"})
        EXPECT_EQ(AppThemeCatalog::normalizedThemeID(id), QStringLiteral("classicGreen")) << id.toStdString();
}

}  // namespace
}  // namespace corvanel
