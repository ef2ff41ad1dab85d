// When the transcript can be explained and what an explanation request carries.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/text/UuidText.h"

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Kind = MusicSubtitleTranscriptionJobState::Kind;

namespace {

class CompanionTranscriptExplanationsTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptExplanationsTest, CanExplainRule) {
    // With no stored lines a song can still be explained from its title and genre, while a podcast
    // episode cannot; a queued job rules it out even when lines exist.
    struct Case {
        const char* name;
        QString genre;
        bool podcast;
        bool rows;
        std::optional<Kind> job;
        bool expected;
    } cases[] = {
        {"song with metadata, no lines", u"Pop"_s, false, false, std::nullopt, true},
        {"podcast, no lines", {}, true, false, std::nullopt, false},
        {"lines", u"Pop"_s, false, true, std::nullopt, true},
        {"lines while transcribing", u"Pop"_s, false, true, Kind::queued, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new track for every case, so rows and job states stored for an earlier id don't reach
        // this one.
        auto t = makeTrack(u"A Real Title"_s, c.genre);
        t->setIsPodcastEpisode(c.podcast);
        ASSERT_TRUE(context().save());
        if (c.rows)
            storeRows(t->id(), {{0, 2, u"Words"_s}});
        if (c.job)
            jobStates[t->id()] = jobState(*c.job);
        player.track = t;
        make();
        load();
        EXPECT_EQ(controller->explanations().canExplain(), c.expected);
    }
}

TEST_F(CompanionTranscriptExplanationsTest, ExplanationRequestsCarryContextTitleAndTrackLanguage) {
    auto a = song(u"Title A"_s);
    seven(a->id());
    UserDefaults::standard().setValue(u"trackTranscriptionLanguage."_s + uuidText(a->id()), u"ko"_s);
    player.track = a;
    make();
    load();
    controller->lineActions().explainSegments(3, 5);
    ASSERT_EQ(windows.size(), 1u);
    const auto input = windows[0].input.value<LearningExplanationInput>();
    ASSERT_TRUE(input.selection);
    EXPECT_EQ(input.selection->contextBefore, (QStringList{u"Line 1"_s, u"Line 2"_s}));
    EXPECT_EQ(input.selection->contextAfter, QStringList{u"Line 6"_s});
    EXPECT_EQ(input.selection->lineCount, 3);
    EXPECT_EQ(input.sourceText, u"Line 3\nLine 4\nLine 5"_s);
    EXPECT_EQ(input.sourceLanguageCode, u"ko"_s);
    EXPECT_EQ(windows[0].languageCode, u"ko"_s);
    EXPECT_TRUE(windows[0].title.endsWith(u" \u00B7 \u206600:30\u201300:58\u2069"_s)) << windows[0].title.toStdString();
    controller->lineActions().explainSegments(5, 3);  // reversed: nothing
    controller->lineActions().explainSegments(0, 7);  // outside: nothing
    EXPECT_EQ(windows.size(), 1u);
    // Explaining the whole track opens a window with the bare title, and the flag is back to false
    // afterwards, so it acts as a trigger.
    controller->explanations().setShowExplain(true);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1].title, u"Title A"_s);
    EXPECT_FALSE(controller->explanations().showExplain());
    UserDefaults::standard().remove(u"trackTranscriptionLanguage."_s + uuidText(a->id()));
}
