// Subtitle translation goes to the AI in batches, then stops.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "support/EventLoopWait.h"

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class CompanionTranscriptTranslationTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptTranslationTest, TranslationGoesInBatchesThenStops) {
    auto a = song();
    QList<std::tuple<double, double, QString>> rows;
    for (int i = 0; i < 45; ++i)
        rows.append({i * 2.0, i * 2.0 + 1.5, u"Sentence %1"_s.arg(i)});
    storeRows(a->id(), rows);
    interfaceLanguage = u"ja"_s;
    SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    std::vector<int> batches;
    auto s = services();
    s.translateLines = [&batches](QStringList lines, std::optional<QString>, QString,
                                  CancellationToken) -> QCoro::Task<QStringList> {
        batches.push_back(int(lines.size()));
        QStringList out;
        for (const QString& line : lines)
            out << u"訳 "_s + line;
        co_return out;
    };
    player.track = a;
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    controller->appear();
    runEventsUntil([&] { return batches.size() >= 3 && !controller->translation().isTranslatingSubtitles(); });
    drainEvents();
    runEventsUntil([&] { return false; }, 200);  // room for a wrong extra run
    EXPECT_EQ(batches, (std::vector<int>{20, 20, 5}));
    ASSERT_EQ(controller->segments().size(), 45u);
    EXPECT_EQ(controller->translation().displayTranslation(*controller->segments()[44]), u"訳 Sentence 44"_s);
    EXPECT_FALSE(controller->translation().subtitleTranslationError());
    EXPECT_FALSE(controller->translation().subtitleTranslationStatusText());
}
