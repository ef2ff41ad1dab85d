// The speech layer with its real components: PocketSphinx on espeak-ng
// speech, the optional runtime (and stand-ins that must be refused), the
// Silero voice detector, and imported models written by python3-onnx.
#include "platform/dispatch/CancellationError.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/speech/SherpaOnnxRuntime.h"
#include "platform/speech/SpeechActivityDetector.h"
#include "platform/speech/SpeechAudio.h"
#include "platform/speech/SpeechModelInventory.h"
#include "support/AudioFixtures.h"
#include "transcription/AudioChunkFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>

using namespace corvanel;

namespace {

// 16 kHz mono float samples written as a WAV file.
bool writeSamples(const QString& path, const std::vector<float>& samples) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The header takes the number of samples, not bytes. The floats follow in memory order, which
    // fits WAV only on a little-endian machine.
    file.write(AudioChunkFiles::floatWavHeader(qint64(samples.size())));
    file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    return true;
}

// A burst of noise: energy in every band, as the tiny model scores it.
std::vector<float> burst(double seconds, float volume = 0.5f) {
    // 16000 samples a second, so burst(0.4) gives 6400.
    std::vector<float> out(std::size_t(seconds * 16000));
    // A fixed seed makes each call return the same noise, so results can be repeated.
    std::uint32_t state = 12345;
    for (float& s : out) {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Dividing by 2^24 gives 0 up to just under 1,
        // which is then stretched to -volume up to just under volume: at volume 0.5, 0 becomes
        // -0.5 and 2^23 becomes 0.
        s = volume * (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    return out;
}

void append(std::vector<float>& to, const std::vector<float>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Has the Python script write a model of the given kind into the folder. True only when the script
// ended within 60 seconds, didn't crash and returned 0; the exit code means nothing after a crash,
// so the exit status is tested first.
bool writeModel(const QString& folder, const QString& kind) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SPEECH_MODEL_SCRIPT), folder, kind});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Keeps imported models in a SpeechModels folder below temp, so they disappear with it; temp must
// outlive the inventory. The result is shared because ImportedModelEngine is given the same
// inventory.
std::shared_ptr<SpeechModelInventory> inventoryIn(const QTemporaryDir& temp) {
    return std::make_shared<SpeechModelInventory>(temp.filePath(QStringLiteral("SpeechModels")),
                                                  QStringLiteral(SPEECH_CHECK_EXECUTABLE),
                                                  QStringLiteral(SPEECH_RUNTIME_DIR));
}

// Sets only the path and locale. Span, token and partial callback keep their defaults until a test
// changes them.
SpeechRecognitionRequest requestFor(const QString& path, const QString& locale = QStringLiteral("en-US")) {
    SpeechRecognitionRequest r;
    r.path = path;
    r.locale = locale;
    return r;
}

}  // namespace

TEST(SpeechRuntime, LoadsTheFetchedRuntimeAndRefusesStandIns) {
    QString why;
    auto runtime = SherpaOnnxRuntime::load(QStringLiteral(SPEECH_RUNTIME_DIR), &why);
    ASSERT_TRUE(runtime) << why.toStdString();
    EXPECT_EQ(runtime->version(), QStringLiteral("2.0.3"));
    QTemporaryDir empty;
    struct Case {
        QString folder;
        QString reason;
    };
    // Four folders that must fail for four different reasons: a version that doesn't match, a
    // function that isn't there, no library at all, and a path that isn't absolute. Comparing the
    // reason shows that the load stopped at the intended check and not at an earlier one.
    for (const Case& c : {Case{QStringLiteral(SPEECH_STUBS_DIR "/speech-stub-old"), QStringLiteral("version 1.0.0")},
                          Case{QStringLiteral(SPEECH_STUBS_DIR "/speech-stub-missing"),
                               QStringLiteral("SherpaOnnxVoiceActivityDetectorFlush")},
                          Case{empty.path(), QStringLiteral("not installed")},
                          Case{QStringLiteral("relative/lib"), QStringLiteral("No runtime folder")}}) {
        QString reason;
        EXPECT_FALSE(SherpaOnnxRuntime::load(c.folder, &reason)) << c.folder.toStdString();
        EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
    }
}

TEST(SpeechRuntime, ATamperedTarballInstallsNothing) {
    QTemporaryDir temp;
    // The files have the names the script looks for but hold only 4096 times the letter x. Each
    // QFile closes at the end of its round, so the bytes are written out before the script starts.
    for (const QString& name : {QStringLiteral("sherpa-onnx-linux-x64-2.0.3.tgz"), QStringLiteral("ricky0123-vad-web-0.0.31.tgz")}) {
        QFile file(temp.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    QProcess fetch;
    fetch.start(QStringLiteral("bash"), {QStringLiteral(SPEECH_FETCH_SCRIPT), temp.filePath(QStringLiteral("build")),
                                         QStringLiteral("--tarball-dir"), temp.path()});
    ASSERT_TRUE(fetch.waitForFinished(60000));
    EXPECT_NE(fetch.exitCode(), 0);
    // The message matters as well as the exit code: a script that failed because it couldn't find
    // the files would also return non-zero.
    EXPECT_TRUE(QString::fromUtf8(fetch.readAllStandardError()).contains(QStringLiteral("integrity")));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("build/lib"))));
}

TEST(SpeechRuntime, OurConfigurationLayoutIsTheOneTheRuntimeReads) {
    QTemporaryDir temp;
    const QString model = temp.filePath(QStringLiteral("m"));
    ASSERT_TRUE(writeModel(model, QStringLiteral("tdnn")));
    // Distinct values in the fields we set; the runtime prints what it read.
    QProcess check;
    // The runtime is loaded in a separate process, and its output is captured there. If the
    // structures we fill in were laid out differently from those the library reads, 3 and 23 would
    // show up under other names or not at all.
    check.start(QStringLiteral(SPEECH_CHECK_EXECUTABLE),
                {QStringLiteral("print-config"), QStringLiteral(SPEECH_RUNTIME_DIR), QStringLiteral("tdnn"),
                 model + QStringLiteral("/model.onnx"), QStringLiteral("-"), model + QStringLiteral("/tokens.txt"),
                 QStringLiteral("3"), QStringLiteral("23")});
    ASSERT_TRUE(check.waitForFinished(60000));
    // Both streams are joined, so it doesn't matter which one the runtime prints to.
    const QString printed = QString::fromUtf8(check.readAllStandardError() + check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 0) << printed.toStdString();
    // The debug flag and the provider aren't among the arguments above; they are checked as values
    // that the configuration code fills in itself.
    for (const QString& expected :
         {QStringLiteral("feature_dim=23"), QStringLiteral("num_threads=3"), QStringLiteral("debug=True"),
          QStringLiteral("provider=\"cpu\""), QStringLiteral("tokens=\"%1/tokens.txt\"").arg(model),
          QStringLiteral("OfflineTdnnModelConfig(model=\"%1/model.onnx\")").arg(model)})
        EXPECT_TRUE(printed.contains(expected)) << expected.toStdString() << "\n" << printed.toStdString();
}

TEST(SpeechActivityDetection, FindsSpeechEdgesWithinAThirdOfASecond) {
    QTemporaryDir temp;
    const QString clip = temp.filePath(QStringLiteral("clip.wav"));
    ASSERT_TRUE(test::writeSpeechFile(clip, QStringLiteral("Good morning, this is a short sentence.")));
    // Start and end both 0 ask for the whole file, as 16 kHz mono samples.
    std::vector<float> speech = SpeechAudio::read(clip, 0, 0, {});
    // The clip's own edges: first and last sample above a small level.
    std::size_t first = 0, last = speech.size();
    // Quiet samples at the edges of the synthesised clip would move the true start and end away
    // from the speech, so they are cut off before the timeline is built.
    while (first < speech.size() && std::abs(speech[first]) < 0.01f)
        ++first;
    // last is one past the final loud sample. The test against first ends the loop on a clip that
    // is quiet throughout, leaving an empty range.
    while (last > first && std::abs(speech[last - 1]) < 0.01f)
        --last;
    speech = std::vector<float>(speech.begin() + std::ptrdiff_t(first), speech.begin() + std::ptrdiff_t(last));
    // The timeline is 1 s of silence, the clip, 2 s of silence, the clip again, and 1 s of
    // silence.
    std::vector<float> audio(16000, 0.0f);
    append(audio, speech);
    append(audio, std::vector<float>(32000, 0.0f));
    append(audio, speech);
    append(audio, std::vector<float>(16000, 0.0f));
    const double length = double(speech.size()) / 16000;
    // With a clip of 2.5 s the two spans are 1.0 to 3.5 and 5.5 to 8.0.
    const std::vector<std::pair<double, double>> truth = {{1.0, 1.0 + length}, {3.0 + length, 3.0 + 2 * length}};

    auto detector = SpeechActivityDetector::load(SherpaOnnxRuntime::load(QStringLiteral(SPEECH_RUNTIME_DIR)),
                                                 QStringLiteral(SPEECH_MODELS_DIR "/silero_vad_v5.onnx"));
    ASSERT_TRUE(detector);
    const auto segments = detector->detect(audio, {});
    // Pauses inside a sentence may split it; the outer edges must match.
    std::vector<std::pair<double, double>> merged;
    for (const auto& s : segments) {
        const double a = double(s.startSample) / 16000, b = double(s.startSample + s.sampleCount) / 16000;
        // Gaps under 1 s are joined. The pause between the two copies is 2 s, and even with both
        // edges off by 0.3 s it stays at 1.4 s, so the copies are not merged with each other. This
        // relies on segments coming in time order.
        if (!merged.empty() && a - merged.back().second < 1.0)
            merged.back().second = b;
        else
            merged.push_back({a, b});
    }
    // Must hold before the loop below, which indexes both entries.
    ASSERT_EQ(merged.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(merged[i].first, truth[i].first, 0.3);
        EXPECT_NEAR(merged[i].second, truth[i].second, 0.3);
    }
    // Three seconds of pure silence must give no segment. It also puts a different input between
    // the two runs that are compared next.
    EXPECT_TRUE(detector->detect(std::vector<float>(48000, 0.0f), {}).empty());
    // The kept detector starts each call afresh: same input, same segments,
    // counted from the call's own first sample.
    const auto again = detector->detect(audio, {});
    ASSERT_EQ(again.size(), segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(again[i].startSample, segments[i].startSample) << i;
        EXPECT_EQ(again[i].sampleCount, segments[i].sampleCount) << i;
    }
    CancellationToken cancelled;
    cancelled.cancel();
    // Cancellation is reported by an exception, so an abandoned run can't be mistaken for audio
    // without speech.
    EXPECT_THROW(detector->detect(audio, cancelled), CancellationError);
    // The same detector is used after the throw: the cancelled call must not leave samples or
    // state that change the next result.
    EXPECT_EQ(detector->detect(audio, {}).size(), segments.size());
    // A null runtime and a missing model file both give a null detector instead of an exception.
    EXPECT_FALSE(SpeechActivityDetector::load(nullptr, QStringLiteral(SPEECH_MODELS_DIR "/silero_vad_v5.onnx")));
    EXPECT_FALSE(SpeechActivityDetector::load(SherpaOnnxRuntime::load(QStringLiteral(SPEECH_RUNTIME_DIR)),
                                              temp.filePath(QStringLiteral("none.onnx"))));
}

TEST(SpeechImportedModels, ATinyModelDecodesTwoBurstsAtTheirOnsets) {
    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("source"));
    ASSERT_TRUE(writeModel(source, QStringLiteral("tdnn")));
    auto inventory = inventoryIn(temp);
    // importModel returns a reason when it refuses and no value when it succeeds, so success is an
    // empty optional.
    const auto refused = inventory->importModel(source, QStringLiteral("bursts"), ImportedSpeechModel::Kind::tdnn,
                                                {QStringLiteral("fr_FR")});
    ASSERT_FALSE(refused.has_value()) << refused->toStdString();
    ASSERT_EQ(inventory->models().size(), 1);
    // The language was given as fr_FR and is listed with a hyphen; the requests below use that
    // form.
    EXPECT_EQ(inventory->locales(), QStringList{QStringLiteral("fr-FR")});

    std::vector<float> audio(8000, 0.0f);  // 0.5 s
    append(audio, burst(0.4));
    // The first burst covers 0.5 to 0.9 s. One second of silence then puts the second onset at 1.9
    // s, and the whole file lasts 2.8 s.
    append(audio, std::vector<float>(16000, 0.0f));  // onset of the second at 1.9 s
    append(audio, burst(0.4));
    append(audio, std::vector<float>(8000, 0.0f));
    const QString path = temp.filePath(QStringLiteral("bursts.wav"));
    ASSERT_TRUE(writeSamples(path, audio));

    ImportedModelEngine engine(inventory, QStringLiteral(SPEECH_RUNTIME_DIR));
    EXPECT_TRUE(engine.supports(QStringLiteral("fr-FR")));
    const auto pieces = engine.recognize(requestFor(path, QStringLiteral("fr-FR")));
    // Stops the test here if a burst was missed, since both pieces are indexed below.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].text, QStringLiteral("A"));
    EXPECT_NEAR(pieces[0].timestamp, 0.5, 0.1);
    EXPECT_NEAR(pieces[1].timestamp, 1.9, 0.1);
    EXPECT_EQ(engine.reservedLocales(), QStringList{QStringLiteral("fr-FR")});
    // A span in the file: times stay file times.
    auto span = requestFor(path, QStringLiteral("fr-FR"));
    // 1.5 s lies in the silence between the bursts, so only the second one is left. Counted from
    // the start of the span its onset would be 0.4; the expected 1.9 shows that the offset is
    // added back.
    span.spanStart = 1.5;
    const auto later = engine.recognize(span);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NEAR(later[0].timestamp, 1.9, 0.1);
}

TEST(SpeechImportedModels, BadModelFoldersAreRefusedAndLeaveNothing) {
    QTemporaryDir temp;
    auto inventory = inventoryIn(temp);
    const QString garbage = temp.filePath(QStringLiteral("garbage"));
    ASSERT_TRUE(writeModel(garbage, QStringLiteral("garbage")));
    const QString linked = temp.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(writeModel(linked, QStringLiteral("tdnn")));
    // The rest of this folder is a complete model, so the link to a file outside it is the only
    // thing to object to.
    QFile::link(QStringLiteral("/etc/passwd"), linked + QStringLiteral("/extra.txt"));
    const QString good = temp.filePath(QStringLiteral("good"));
    ASSERT_TRUE(writeModel(good, QStringLiteral("tdnn")));
    struct Case {
        QString folder;
        QString name;
        QStringList languages;
    };
    // Each case has one defect: model data that can't be used, a link out of the folder, a name
    // that would leave the models folder, a language with characters no locale has, and a source
    // that doesn't exist. The name and language cases use the good model, so nothing else can
    // cause the refusal.
    for (const Case& c : {Case{garbage, QStringLiteral("garbage"), {QStringLiteral("de-DE")}},
                          Case{linked, QStringLiteral("linked"), {QStringLiteral("de-DE")}},
                          Case{good, QStringLiteral("../escape"), {QStringLiteral("de-DE")}},
                          Case{good, QStringLiteral("junk-language"), {QStringLiteral("de'; DROP")}},
                          Case{temp.filePath(QStringLiteral("none")), QStringLiteral("none"), {QStringLiteral("de")}}}) {
        EXPECT_TRUE(inventory->importModel(c.folder, c.name, ImportedSpeechModel::Kind::tdnn, c.languages).has_value())
            << c.name.toStdString();
    }
    EXPECT_TRUE(inventory->models().isEmpty());
    // Hidden entries are listed too, so a half-finished copy under a dotted name would also be
    // noticed.
    EXPECT_TRUE(QDir(temp.filePath(QStringLiteral("SpeechModels")))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    // Without a usable runtime nothing imports, and the engine says unavailable.
    SpeechModelInventory noRuntime(temp.filePath(QStringLiteral("Other")), QStringLiteral(SPEECH_CHECK_EXECUTABLE),
                                   QStringLiteral(SPEECH_STUBS_DIR "/speech-stub-old"));
    // This model is the good one, so only the runtime can be the cause. An import that succeeded
    // would return no reason, and the search for the word would then fail.
    EXPECT_TRUE(noRuntime.importModel(good, QStringLiteral("good"), ImportedSpeechModel::Kind::tdnn,
                                      {QStringLiteral("de-DE")})
                    .value_or(QString())
                    .contains(QStringLiteral("unavailable")));
}

TEST(SpeechImportedModels, WithoutAUsableRuntimeTheEngineIsUnavailable) {
    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("source"));
    ASSERT_TRUE(writeModel(source, QStringLiteral("tdnn")));
    auto inventory = inventoryIn(temp);
    // The import uses the working runtime, so the engine has a model for en-US and the folders
    // tried below are the only thing that can make it unavailable.
    ASSERT_FALSE(inventory->importModel(source, QStringLiteral("m"), ImportedSpeechModel::Kind::tdnn,
                                        {QStringLiteral("en-US")}));
    const QString clip = temp.filePath(QStringLiteral("clip.wav"));
    ASSERT_TRUE(test::writeSpeechFile(clip, QStringLiteral("Hello world.")));
    for (const QString& folder : {QString(SPEECH_STUBS_DIR "/speech-stub-old"),
                                  QString(SPEECH_STUBS_DIR "/speech-stub-missing"), temp.filePath(QStringLiteral("no"))}) {
        ImportedModelEngine engine(inventory, folder);
        try {
            engine.recognize(requestFor(clip));
            // Reached only when recognize returns normally, which is a failure here even if the
            // result is empty.
            ADD_FAILURE() << folder.toStdString();
        } catch (const SpeechEngineError& e) {
            EXPECT_EQ(e.code, speech::kRecognizerUnavailable);
        }
    }
    // PocketSphinx still works.
    EXPECT_FALSE(PocketSphinxEngine::shared()->recognize(requestFor(clip)).empty());
}

TEST(SpeechPocketSphinx, RecognisesSpeechWithAndWithoutTheDetector) {
    QTemporaryDir temp;
    const QString clip = temp.filePath(QStringLiteral("clip.wav"));
    ASSERT_TRUE(test::writeSpeechFile(clip, QStringLiteral("The weather is nice today. We will walk to the park.")));
    PocketSphinxEngine plain;
    PocketSphinxEngine detected;
    // The second engine is given a detector and the first has none. Both go through the same
    // checks below.
    detected.setActivityDetector(SpeechActivityDetector::load(SherpaOnnxRuntime::load(QStringLiteral(SPEECH_RUNTIME_DIR)),
                                                              QStringLiteral(SPEECH_MODELS_DIR "/silero_vad_v5.onnx")));
    for (PocketSphinxEngine* engine : {&plain, &detected}) {
        std::vector<std::vector<SpeechPiece>> partials;
        auto request = requestFor(clip);
        // The callback fills a local of this round, which outlives the recognize call that uses
        // it.
        request.onPartial = [&](const std::vector<SpeechPiece>& p) { partials.push_back(p); };
        const auto pieces = engine->recognize(request);
        // PocketSphinx hears little of synthetic speech; it must hear some.
        ASSERT_GE(pieces.size(), 2u);
        EXPECT_FALSE(partials.empty());
        // Below any valid time, so a first piece at 0 passes.
        double previous = -1;
        for (const SpeechPiece& p : pieces) {
            // Equal times are allowed; going back is not.
            EXPECT_GE(p.timestamp, previous);
            EXPECT_GE(p.duration, 0);
            // These characters mark fillers and alternative pronunciations in the decoder's raw
            // words, such as <sil>, [NOISE] and the(2). None of them may reach the text.
            EXPECT_FALSE(p.text.contains(QLatin1Char('<')) || p.text.contains(QLatin1Char('[')) ||
                         p.text.contains(QLatin1Char('(')))
                << p.text.toStdString();
            previous = p.timestamp;
        }
        // One request on a new engine, with or without the detector, makes one decoder.
        EXPECT_EQ(engine->decoderCount(), 1);
    }
}

TEST(SpeechPocketSphinx, DecodersMadeAtOnceOnManyThreadsAllFinish) {
    // Each request on a fresh engine makes its own decoder; making them at
    // the same moment once hung the whole pool on the library's log file.
    QTemporaryDir temp;
    const QString clip = temp.filePath(QStringLiteral("clip.wav"));
    ASSERT_TRUE(test::writeSpeechFile(clip, QStringLiteral("Good morning. The train leaves at nine.")));
    // A new engine in each round starts with no decoders, so the simultaneous creation is tried
    // twice.
    for (int round = 0; round < 2; ++round) {
        PocketSphinxEngine engine;
        constexpr int kThreads = 8;
        std::vector<std::thread> threads;
        std::atomic<int> heard{0};
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                // All threads share one engine and one clip, so this also covers concurrent calls
                // to recognize. heard is atomic because they count at the same time.
                if (!engine.recognize(requestFor(clip)).empty())
                    ++heard;
            });
        for (auto& thread : threads)
            thread.join();
        // A hang would show as a join that never returns; this line catches a thread that finished
        // but recognised nothing.
        EXPECT_EQ(heard.load(), kThreads);
        // One decoder for each of the eight requests.
        EXPECT_EQ(engine.decoderCount(), kThreads);
    }
}

TEST(SpeechPocketSphinx, SilenceSpansLocalesAndBadInput) {
    QTemporaryDir temp;
    PocketSphinxEngine engine;
    EXPECT_EQ(engine.locales(), QStringList{QStringLiteral("en-US")});
    const QString silence = temp.filePath(QStringLiteral("silence.wav"));
    // 48000 samples are 3 s. Silence is a valid input with an empty result, not an error.
    ASSERT_TRUE(writeSamples(silence, std::vector<float>(48000, 0.0f)));
    EXPECT_TRUE(engine.recognize(requestFor(silence)).empty());
    try {
        // A locale the engine doesn't have is refused with a code, even though the file itself is
        // readable and would give an empty result in en-US.
        engine.recognize(requestFor(silence, QStringLiteral("ja-JP")));
        ADD_FAILURE();
    } catch (const SpeechEngineError& e) {
        EXPECT_EQ(e.code, speech::kRecognizerUnavailable);
    }
    // A span: every word inside it, in file time.
    const QString clip = temp.filePath(QStringLiteral("clip.wav"));
    ASSERT_TRUE(test::writeSpeechFile(clip, QStringLiteral("one two three four five six seven eight nine ten")));
    auto span = requestFor(clip);
    span.spanStart = 1.0;
    span.spanEnd = 2.5;
    for (const SpeechPiece& p : engine.recognize(span)) {
        // Only the start of a word is bounded by the span: one that begins at 2.4 may end after
        // 2.5.
        EXPECT_GE(p.timestamp, 1.0);
        EXPECT_LE(p.timestamp, 2.5);
    }
    // Cancelled before it starts; junk and missing files.
    auto cancelled = requestFor(clip);
    // The request carries its own token, so this cancels nothing else. The exception type differs
    // from SpeechEngineError, which lets callers tell a cancelled request from a failed one.
    cancelled.token.cancel();
    EXPECT_THROW(engine.recognize(cancelled), CancellationError);
    QFile junk(temp.filePath(QStringLiteral("junk.wav")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A thousand equal bytes hold no WAV header, so the file exists but can't be read as audio.
    junk.write(QByteArray(1000, '\x7f'));
    // Closed by hand because the object lives until the end of the test, and buffered bytes might
    // otherwise not be in the file when the engine opens it.
    junk.close();
    for (const QString& path : {junk.fileName(), temp.filePath(QStringLiteral("missing.wav"))})
        EXPECT_THROW(engine.recognize(requestFor(path)), SpeechEngineError) << path.toStdString();
    // Fillers and alternative pronunciations.
    EXPECT_EQ(PocketSphinxEngine::cleanWord("<sil>"), QString());
    EXPECT_EQ(PocketSphinxEngine::cleanWord("[NOISE]"), QString());
    EXPECT_EQ(PocketSphinxEngine::cleanWord("++UM++"), QString());
    // Here the word is kept and only the number of the pronunciation is dropped, unlike the
    // fillers above, which vanish as a whole.
    EXPECT_EQ(PocketSphinxEngine::cleanWord("the(2)"), QStringLiteral("the"));
    EXPECT_EQ(PocketSphinxEngine::cleanWord(nullptr), QString());
}

TEST(SpeechAudioInput, ManyChannelsAndHighRatesBecomeSixteenKilohertzMono) {
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("wide.wav"));
    test::ToneSpec spec;
    spec.sampleRate = 192000;
    spec.channels = 8;
    // 192000 frames at 192 kHz last 1 s whatever the number of channels, and at 16 kHz that is one
    // sample for every 12 frames.
    spec.frames = 192000;  // 1 s
    ASSERT_TRUE(test::writeAudioFile(path, spec));
    const auto samples = SpeechAudio::read(path, 0, 0, {});
    // 200 samples are 12.5 ms, which leaves room for what resampling adds or drops at the edges.
    EXPECT_NEAR(double(samples.size()), 16000.0, 200.0);
    // The span is given in seconds: 0.25 to 0.75 is half a second, or 8000 samples.
    const auto span = SpeechAudio::read(path, 0.25, 0.75, {});
    EXPECT_NEAR(double(span.size()), 8000.0, 200.0);
}
