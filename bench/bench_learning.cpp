// The learning pipeline's analysis, storing and loading.
//   learning.tokenize.{analysis_ms,icu_ms,ratio,2h_ms,max_stall_ms,ja_ms}
//   learning.store.{load_ms,raw_ms,ratio}
//   learning.replace.{1000_ms,unchanged_ms}
// Analysis and loads run in fresh child processes (cold dictionaries, memos
// and caches); loads and replacements report medians of 7.
#include "BenchSupport.h"
#include "learning/LearningStore.h"
#include "learning/TranscriptionPipeline.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/store/BackgroundCheckpoint.h"
#include "platform/text/SystemTextAnalyzer.h"
#include "platform/text/WordBreaks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <sqlite3.h>
#include <unistd.h>

using namespace corvanel;
using namespace corvanel::bench;

namespace {

// 3,000 distinct English words from the en_US dictionary.
QStringList englishWords() {
    QStringList words;
    QFile dic(QStringLiteral("/usr/share/hunspell/en_US.dic"));
    if (dic.open(QIODevice::ReadOnly)) {
        // The first line of a Hunspell .dic file holds the entry count, not a word, so it is read
        // and dropped.
        dic.readLine();
        while (!dic.atEnd() && words.size() < 3000) {
            // An entry may carry affix flags after a slash, so "walk/GSD" gives "walk". The test
            // below then drops words of one or two letters and those that don't start with a
            // lower-case letter, such as names.
            const QString word = QString::fromUtf8(dic.readLine()).trimmed().section(u'/', 0, 0);
            if (word.size() > 2 && word.at(0).isLower())
                words << word;
        }
    }
    // Fills the list up when the dictionary is absent or too short. The number is the current list
    // size, so each filler differs from the others, and the caller can draw from a list that is
    // not empty.
    while (words.size() < 3000)
        words << QStringLiteral("word%1").arg(words.size());
    return words;
}

// 2,000 segments, 19,000 words.
QList<TimedSegment> englishTranscript() {
    const QStringList words = englishWords();
    // The fixed seed gives the same transcript in each process that builds it from the same word
    // list. The analysis and ICU children depend on that, because their times are divided by each
    // other.
    QRandomGenerator random(7);
    QList<TimedSegment> segments;
    for (int i = 0; i < 2000; ++i) {
        QStringList line;
        // Alternates 9 and 10 words: 1,000 segments of each make the 19,000.
        const int count = 9 + (i % 2);
        for (int w = 0; w < count + (i % 4 == 0 ? 0 : 0); ++w)
            line << words[int(random.bounded(words.size()))];
        // Segments start 3.6 s apart and last 3.4 s, leaving gaps of 0.2 s. The last one starts at
        // 1999 * 3.6 = 7196.4 s and ends at 7199.8 s, the two hours that "2h_ms" refers to.
        segments << TimedSegment{i * 3.6, i * 3.6 + 3.4, line.join(u' ') + u'.'};
    }
    return segments;
}

// Cycles through four sentences, so each occurs 500 times among the 2,000 segments, with the same
// timing as the English transcript.
QList<TimedSegment> japaneseTranscript() {
    const QStringList lines{QStringLiteral("今日はとても良い天気ですね。"), QStringLiteral("私は毎朝コーヒーを飲みます。"),
                            QStringLiteral("駅までバスで十分くらいかかります。"),
                            QStringLiteral("昨日は友達と映画を見に行きました。")};
    QList<TimedSegment> segments;
    for (int i = 0; i < 2000; ++i)
        segments << TimedSegment{i * 3.6, i * 3.6 + 3.4, lines[i % lines.size()]};
    return segments;
}

// Times one analyze call per segment. The analyzer is constructed before the clock starts, so its
// constructor is not counted, but anything it loads during the first calls is. The word total
// keeps the results in use and exposes a run that found nothing, which returns -1 instead of a
// flattering time.
double analyse(const QList<TimedSegment>& segments, const QString& language) {
    const SystemTextAnalyzer analyzer;
    QElapsedTimer timer;
    timer.start();
    qsizetype words = 0;
    for (const TimedSegment& s : segments)
        words += analyzer.analyze(s.text, language).size();
    const double ms = timer.nsecsElapsed() / 1e6;
    return words > 0 ? ms : -1;
}

// The baseline for the tokenize ratio: the same loop as analyse, but only splitting the text into
// word pieces. It has the same -1 result when no words come out.
double icuOnly(const QList<TimedSegment>& segments) {
    QElapsedTimer timer;
    timer.start();
    qsizetype words = 0;
    for (const TimedSegment& s : segments)
        words += wordPieces(s.text).size();
    const double ms = timer.nsecsElapsed() / 1e6;
    return words > 0 ? ms : -1;
}

// Rows stored, every row tokenized and the stage's saves, on the main thread.
void transcriptWithRows(const QString& folder) {
    StoreStack stack(folder + QStringLiteral("/CorvanelModel.sqlite"));
    LearningStore store(&stack.persistentContainer().viewContext());
    const QUuid track = QUuid::createUuid();
    const TranscriptionPipeline pipeline = TranscriptionPipeline::onDevice(TranscriptionEffort::standard);
    // Made before the clocks start: building the fixture is no part of the work.
    QList<TimedSegment> transcript = englishTranscript();
    StallMeter stall;
    stall.start();
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    int tokens = 0;
    // The coroutine captures by reference, so this lambda and the locals it uses must outlive it;
    // the loop below keeps them in scope until done is set. It moves the transcript away, so it
    // can run only once.
    auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<TranscriptionPipelineResult> persisting = pipeline.persistAndProcess(
            std::move(transcript), track, QStringLiteral("en"), std::nullopt, &store, false, {});
        TranscriptionPipelineResult result = co_await persisting;
        tokens = result.tokenCount;
        done = true;
    };
    // The task starts running at this call and is held in a variable while it is suspended.
    QCoro::Task<> running = run();
    // Turning the event loop here, rather than blocking on the task, lets queued continuations
    // resume and gives the stall meter its turns on this same thread.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double ms = timer.nsecsElapsed() / 1e6;
    report("learning.tokenize.2h_ms", tokens > 0 ? ms : -1);
    report("learning.tokenize.max_stall_ms", stall.stop());
}

// Only the first 1,000 texts end in the salt; the other 9,000 end in 0. Lists made with salts 0
// and 1 therefore have equal times and differ in exactly 1,000 texts.
QList<TimedSegment> tenThousand(int salt) {
    QList<TimedSegment> segments;
    for (int i = 0; i < 10000; ++i)
        segments << TimedSegment{i * 2.0, i * 2.0 + 1.5,
                                 QStringLiteral("one two three four five %1").arg(i < 1000 ? salt : 0)};
    return segments;
}

// Writes 10,000 segments with five tokens each, 60,000 rows in all, and hands the new track id
// back through the pointer. The load checks below count on these numbers.
void fillStore(const QString& path, QUuid* track) {
    StoreStack stack(path);
    LearningStore store(&stack.persistentContainer().viewContext());
    *track = QUuid::createUuid();
    const auto rows = TranscriptionPipeline::replaceStoredSegments(tenThousand(0), *track, store);
    for (const auto& row : *rows)
        for (int t = 0; t < 5; ++t)
            store.insertToken(*row, t, QStringLiteral("w%1").arg(t), QStringLiteral("l"), std::nullopt);
    store.save();
}

// The clock starts before the store is opened, so opening it is part of the figure, as it is in
// loadRaw. Anything but 10,000 segments and 10,000 token groups gives -1.
double loadThroughStore(const QString& path, const QUuid& track) {
    QElapsedTimer timer;
    timer.start();
    StoreStack stack(path);
    LearningStore store(&stack.persistentContainer().viewContext());
    const auto rows = store.fetchSegments(track);
    const auto tokens = store.tokensBySegment(track);
    const double ms = timer.nsecsElapsed() / 1e6;
    return rows.size() == 10000 && tokens.size() == 10000 ? ms : -1;
}

// The floor for loading: the same track's segments and tokens read with plain SQLite calls,
// without building any objects.
double loadRaw(const QString& path, const QUuid& track) {
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The id is compared as text, so its form, upper case without braces, has to match the stored
    // one. A mismatch would find no rows and end in -1.
    const QByteArray id = track.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    int rows = 0;
    for (const char* sql :
         {"SELECT id, startTime, endTime, text, translation, translationLanguageCode, \"order\", trackID, "
          "listenedDone, dictationDone, shadowingDone FROM LearningSegment WHERE trackID = ?1 ORDER BY \"order\"",
          "SELECT id, text, lemma, reading, isVocab, \"order\", definitionsJSON, segmentID FROM LearningToken WHERE "
          "segmentID IN (SELECT id FROM LearningSegment WHERE trackID = ?1) ORDER BY segmentID, \"order\""}) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        sqlite3_bind_text(s, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Stepping alone would not fetch the values; asking for each column as text makes
            // SQLite produce them.
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                sqlite3_column_text(s, c);
            ++rows;
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    const double ms = timer.nsecsElapsed() / 1e6;
    // 10,000 segments plus 10,000 * 5 tokens.
    return rows == 60000 ? ms : -1;
}

// Runs one measurement and prints its result for inChild to parse. The store and raw modes take
// "path|track id", split at the first bar, so the path itself must not contain one.
int child(const QString& mode, const QString& arg) {
    if (mode == QLatin1String("analysis"))
        std::printf("%f\n", analyse(englishTranscript(), QStringLiteral("en")));
    else if (mode == QLatin1String("icu"))
        std::printf("%f\n", icuOnly(englishTranscript()));
    else if (mode == QLatin1String("ja"))
        std::printf("%f\n", analyse(japaneseTranscript(), QStringLiteral("ja")));
    else if (mode == QLatin1String("store"))
        std::printf("%f\n", loadThroughStore(arg.section(u'|', 0, 0), QUuid(arg.section(u'|', 1))));
    else if (mode == QLatin1String("raw"))
        std::printf("%f\n", loadRaw(arg.section(u'|', 0, 0), QUuid(arg.section(u'|', 1))));
    else if (mode == QLatin1String("fill")) {
        // A store to profile the load against: prints the argument the "store" mode takes.
        QUuid track;
        fillStore(arg, &track);
        std::printf("%s|%s\n", qPrintable(arg), qPrintable(track.toString(QUuid::WithoutBraces)));
    }
    return 0;
}

// Starts this program again for one measurement and waits up to ten minutes. Output that is not a
// number, or none at all, reads as 0, which is why the ratios in main check their divisor first.
double inChild(const QString& mode, const QString& arg = QString()) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, arg});
    process.waitForFinished(600000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    TempHome home;

    const double analysis = inChild(QStringLiteral("analysis"));
    const double icu = inChild(QStringLiteral("icu"));
    report("learning.tokenize.analysis_ms", analysis);
    report("learning.tokenize.icu_ms", icu);
    report("learning.tokenize.ratio", icu > 0 ? analysis / icu : -1);
    transcriptWithRows(home.path());
    report("learning.tokenize.ja_ms", inChild(QStringLiteral("ja")));

    const QString storePath = home.path() + QStringLiteral("/Load.sqlite");
    QUuid track;
    fillStore(storePath, &track);
    const QString arg = storePath + u'|' + track.toString(QUuid::WithoutBraces);
    std::vector<double> load, raw;
    // Store and raw loads alternate, so a slow spell on the machine falls on both sides of the
    // ratio.
    for (int i = 0; i < 7; ++i) {
        load.push_back(inChild(QStringLiteral("store"), arg));
        raw.push_back(inChild(QStringLiteral("raw"), arg));
    }
    const double loadMs = median(load), rawMs = median(raw);
    report("learning.store.load_ms", loadMs);
    report("learning.store.raw_ms", rawMs);
    report("learning.store.ratio", rawMs > 0 ? loadMs / rawMs : -1);

    // Replacements run here, in a process that has worked already, as the
    // application's has; each on a fresh copy of the filled store, after the
    // last copy's log was written back.
    std::vector<double> changedMs, unchangedMs;
    const QString copyPath = home.path() + QStringLiteral("/Replace.sqlite");
    const QList<TimedSegment> changed = tenThousand(1);
    for (int i = 0; i < 7; ++i) {
        waitForBackgroundCheckpoints();
        // QFile::copy does not overwrite an existing file, so the old copy has to go first. A
        // leftover -wal or -shm would belong to the previous database, not to the new copy.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(copyPath + QLatin1String(suffix));
        // Only the main file is copied, so the filled store's rows must have left its -wal by now.
        QFile::copy(storePath, copyPath);
        ::sync();  // the copy's write-back is no part of the replacement
        // Opened before the clock starts, so unlike the load figures these times leave out opening
        // the store.
        StoreStack stack(copyPath);
        LearningStore store(&stack.persistentContainer().viewContext());
        QElapsedTimer timer;
        timer.start();
        const auto replaced = TranscriptionPipeline::replaceStoredSegments(changed, track, store);
        changedMs.push_back(replaced ? timer.nsecsElapsed() / 1e6 : -1);
        timer.restart();
        // The store already holds this same list from the call above, so this measures a
        // replacement in which no text differs.
        const auto again = TranscriptionPipeline::replaceStoredSegments(changed, track, store);
        unchangedMs.push_back(again ? timer.nsecsElapsed() / 1e6 : -1);
    }
    // One failed replacement fails the figure.
    const auto medianOrFailed = [](const std::vector<double>& ms) {
        // A plain median would hide a failure: with one -1 among seven values, the middle one is
        // still an ordinary time.
        return std::any_of(ms.begin(), ms.end(), [](double v) { return v < 0; }) ? -1.0 : median(ms);
    };
    report("learning.replace.1000_ms", medianOrFailed(changedMs));
    report("learning.replace.unchanged_ms", medianOrFailed(unchangedMs));
    return 0;
}
