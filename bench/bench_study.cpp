// The study transcript at 480 x 640, bilingual: first paint of 20, 2,000 and
// 10,000 lines (from the load of the stored rows to the painted image), page
// scrolls over 2,000 lines with a synchronous repaint, the frames of the
// centring animation, and a time update that keeps the current line.
#include "BenchSupport.h"
#include "UiBenchSupport.h"

#include "learning/LearningStore.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptPlayer.h"
#include "ui/learning/CompanionTranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QCoro/QCoroTask>
#include <algorithm>

using namespace corvanel;
using bench::SteppedClock;
using bench::waitFor;

namespace {

// Stands in for the real player, so the transcript can be driven without audio. It reports that it
// is playing, while its position moves just when the bench or a seek writes `time`; nothing
// advances by itself between two measurements.
class BenchPlayer final : public CompanionTranscriptPlayer {
public:
    std::shared_ptr<Track> track;
    double time = 0;
    std::shared_ptr<Track> currentTrack() const override { return track; }
    double currentTime() const override { return time; }
    // Longer than the largest bench track, which lasts 10,000 x 4 + 10 = 40,010 s, so each stored
    // row lies well before the reported end.
    double duration() const override { return 100000; }
    bool isPlaying() const override { return true; }
    void loggedSeek(double seconds) override { time = seconds; }
    void play() override {}
};

// Each service answers at once with an empty or negative result, and the coroutines finish without
// suspending. The lines to show therefore come from the stored rows, and no transcription,
// translation or lookup runs inside a timing.
CompanionTranscriptServices quietServices(ModelContext* context) {
    CompanionTranscriptServices s;
    s.context = context;
    s.embeddedLines = [](std::shared_ptr<Track>, double) -> QCoro::Task<QList<TimedSubtitleLine>> { co_return {}; };
    s.resolve = [](std::shared_ptr<Track>, double) -> QCoro::Task<ContentTimelineResolver::Resolution> {
        co_return ContentTimelineResolver::Resolution{};
    };
    s.jobState = [](QUuid) { return MusicSubtitleTranscriptionJobState{}; };
    s.requestTranscription = [](auto...) { return false; };
    s.scheduleAroundPlayback = [](auto...) { return false; };
    s.openExplanation = [](const ExplanationWindowRequest&) {};
    s.nowPlaying = [](QUuid, const QList<TimedSubtitleLine>&, double) {};
    s.translate = [](std::vector<std::shared_ptr<LearningSegment>>, QString, QString, ModelContext*,
                     CancellationToken) -> QCoro::Task<> { co_return; };
    // The same code that trackWithRows stores with its translations.
    s.interfaceLanguage = [] { return QStringLiteral("ja"); };
    return s;
}

// Stores `count` rows in which row i runs from 4i to 4i + 3.5 seconds, leaving a gap of half a
// second before the next. The duration is 4 x count + 10, and firstPaintMs works back from it to
// the number of rows, so both formulas must change together.
std::shared_ptr<Track> trackWithRows(ModelContext& context, int count) {
    auto track = context.insertNew<Track>();
    track->setTitle(QStringLiteral("Bench %1").arg(count));
    track->setGenre(QStringLiteral("Pop"));
    track->setDuration(count * 4.0 + 10);
    track->setFileURLString(QStringLiteral("https://example.invalid/bench.mp3"));
    LearningStore store(&context);
    for (int i = 0; i < count; ++i)
        store.insertSegment(track->id(), i, i * 4.0, i * 4.0 + 3.5,
                            QStringLiteral("Sentence %1 of the study transcript, with a few more words.").arg(i),
                            QStringLiteral("学習用の文 %1 の翻訳です。").arg(i), QStringLiteral("ja"));
    // Aborts the bench, because timings over missing rows would describe a shorter list.
    if (!store.save())
        qFatal("bench_study: the rows could not be stored");
    return track;
}

// The view holds a raw pointer to the controller. Members are destroyed in reverse order, so the
// view must stay declared after the controller to go first.
struct Shown {
    std::unique_ptr<CompanionTranscriptController> controller;
    std::unique_ptr<CompanionTranscriptView> view;
};

// From the load of the stored rows to the first painted image.
double firstPaintMs(ModelContext& context, BenchPlayer& player, const std::shared_ptr<Track>& track, Shown* keep) {
    player.track = track;
    player.time = 0;
    // Allocated before the timer starts, so the image's own memory is not part of the result.
    QImage target(480, 640, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    auto controller = std::make_unique<CompanionTranscriptController>(&player, quietServices(&context));
    bool done = false;
    // This coroutine refers to locals of the function by reference. That holds because waitFor
    // does not let the function go on before `done` is set.
    auto load = [&]() -> QCoro::Task<> {
        co_await controller->lines().loadSegments();
        done = true;
    };
    auto loading = load();
    waitFor([&] { return done; });
    auto view = std::make_unique<CompanionTranscriptView>(controller.get(), AppTheme::resolve(QStringLiteral("examDesk")));
    view->resize(480, 640);
    view->show();
    // Paints into the image synchronously. show() alone would just schedule the paint, and the
    // time would end too early.
    view->render(&target);
    const double ms = timer.nsecsElapsed() / 1e6;
    // Recovers the row count from the duration: 8,010 s gives 8,000 / 4 = 2,000. A mismatch means
    // that the time belongs to another list, so the run stops.
    if (view->controller()->lines().segments().size() != size_t(track->duration() - 10) / 4)
        qFatal("bench_study: the rows were not shown");
    if (keep) {
        keep->controller = std::move(controller);
        keep->view = std::move(view);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::TempHome home;
    StoreStack stack(home.path() + QStringLiteral("/CorvanelModel.sqlite"));
    ModelContext& context = stack.persistentContainer().viewContext();
    // Set before the first view is built, so each list is measured with translations.
    SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    BenchPlayer player;

    const auto small = trackWithRows(context, 20);
    const auto medium = trackWithRows(context, 2000);
    const auto large = trackWithRows(context, 10000);
    firstPaintMs(context, player, small, nullptr);  // fonts and glyph caches of the process
    std::vector<double> s20, s2000, s10000;
    // The three sizes take turns within a round, so a slow change in the machine's speed falls on
    // all of them and not on one.
    for (int i = 0; i < 5; ++i) {
        s20.push_back(firstPaintMs(context, player, small, nullptr));
        s2000.push_back(firstPaintMs(context, player, medium, nullptr));
        s10000.push_back(firstPaintMs(context, player, large, nullptr));
    }
    bench::report("study.show.20_ms", bench::medianMs(s20));
    bench::report("study.show.2000_ms", bench::medianMs(s2000));
    bench::report("study.show.10000_ms", bench::medianMs(s10000));

    // 300 page scrolls over 2,000 lines, each repainted at once.
    Shown shown;
    firstPaintMs(context, player, medium, &shown);
    QListView* list = shown.view->listView();
    // The batched layout finishes in the event loop: let it reach every row.
    for (int range = -1, quiet = 0; quiet < 50;) {
        QCoreApplication::processEvents();
        const int now = list->verticalScrollBar()->maximum();
        quiet = now == range ? quiet + 1 : 0;
        range = now;
    }
    QScrollBar* bar = list->verticalScrollBar();
    QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> scrolls;
    for (int i = 0; i < 300; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Goes back to the top when the next page would reach the end. With a maximum of 1,000 and
        // a page of 300, the values run 0, 300, 600, 900 and then 0 again.
        bar->setValue(bar->value() + bar->pageStep() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        list->viewport()->render(&frame);
        scrolls.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::report("study.scroll.2000_median_ms", bench::medianMs(scrolls));
    bench::report("study.scroll.2000_max_ms", *std::max_element(scrolls.begin(), scrolls.end()));

    // Centring frames: the line changes every 4 s; each change animates 0.25 s.
    SteppedClock clock;
    // From here on, shared time moves just when the loop sets it, so the animation's position
    // depends on the frame number and not on how long a repaint took.
    Clock::setShared(&clock);
    double t = clock.monotonicSeconds();
    std::vector<double> frames;
    for (int change = 0; change < 40; ++change) {
        // Lands on the exact start of a row: 200 / 4 is row 50, and the last change, 356 s, is row
        // 89.
        shown.controller->following().setDisplayTime(200 + change * 4.0);
        // Twenty frames of 1/60 s cover 0.33 s, longer than the animation, so each one ends before
        // the next change begins.
        for (int f = 0; f < 20; ++f) {
            t += 1.0 / 60.0;
            QElapsedTimer timer;
            timer.start();
            // Setting the clock is inside the timed part, so work that it triggers directly counts
            // towards the frame.
            clock.set(t);
            list->viewport()->render(&frame);
            frames.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    bench::report("study.follow.frame_max_ms", *std::max_element(frames.begin(), frames.end()));
    // `clock` is destroyed before `shown`, which was declared earlier. Clearing the pointer first
    // keeps later code from reading a clock that is gone.
    Clock::setShared(nullptr);

    // Time updates inside one line: no scroll, no repaint.
    const int updates = 200000;
    QElapsedTimer timer;
    timer.start();
    // The times run from 400.5 to 401.49 s and stay inside row 100, which spans 400 to 403.5 s.
    // Just the first call changes the line, and its cost vanishes among 200,000.
    for (int i = 0; i < updates; ++i)
        shown.controller->following().setDisplayTime(400.5 + (i % 100) * 0.01);
    bench::report("study.time_update_us", timer.nsecsElapsed() / 1e3 / updates);
    return 0;
}
