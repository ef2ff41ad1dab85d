// The DJ's microphone: a spoken WAV stands in for the capture device and
// runs through GStreamer into PocketSphinx.

#include "dj/DJAgentViewModel.h"
#include "dj/LiveMicEngine.h"
#include "dj/MicInputController.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "support/AudioFixtures.h"
#include "support/EventLoopWait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::drainEvents;
using test::runEventsUntil;

// A WAV of `text` spoken by espeak-ng, then `silence` seconds of silence.
bool speechThenSilence(const QString& path, const QString& text, double silence) {
    // The raw speech goes into a neighbouring file; only the padded copy is written to path.
    const QString spoken = path + QStringLiteral(".speech.wav");
    if (!test::writeSpeechFile(spoken, text))
        return false;
    QFile in(spoken);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = in.readAll();
    // Finds the data chunk by its id. Four bytes of id and four of length precede the samples,
    // which therefore start at data + 8.
    const qsizetype data = all.indexOf("data");
    if (data < 0)
        return false;
    QByteArray pcm = all.mid(data + 8);
    // The silence is zeroed 16-bit mono samples at 22050 Hz: 1.5 seconds make 33075 samples, or
    // 66150 bytes. Truncating to whole samples before doubling keeps the byte count even.
    pcm.append(QByteArray(qsizetype(silence * 22050) * 2, '\0'));
    QByteArray header = all.left(data + 8);
    // WAV sizes are little-endian, so the lowest byte is written first whatever the machine's own
    // order.
    auto put32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = char((v >> (8 * i)) & 0xff);
    };
    // The size at offset 4 counts everything after the first eight bytes, the one at data + 4 just
    // the samples. Left at their old values, they would still describe the speech without its
    // silence.
    put32(4, quint32(header.size() - 8 + pcm.size()));
    put32(data + 4, quint32(pcm.size()));
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(header + pcm) == header.size() + pcm.size();
}

// `from` converted by GStreamer to another rate and channel count.
bool convertWav(const QString& from, const QString& to, int rate, int channels) {
    const QString description =
        QStringLiteral("filesrc location=%1 ! wavparse ! audioconvert ! audioresample ! "
                       "audio/x-raw,format=S16LE,rate=%2,channels=%3 ! wavenc ! filesink location=%4")
            .arg(from)
            .arg(rate)
            .arg(channels)
            .arg(to);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits up to 20 seconds; a null message means timeout and counts as failure. End of stream
    // matters because wavenc completes the header's sizes only then.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // An element has to be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

struct MicFixture : ::testing::Test {
    static void SetUpTestSuite() {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    }
    void SetUp() override {
        // Without a model no text can be recognised, so the tests are skipped, not failed.
        if (PocketSphinxEngine::shared()->locales().isEmpty())
            GTEST_SKIP() << "no PocketSphinx model";
        ASSERT_TRUE(dir.isValid());
        wav = dir.filePath(QStringLiteral("speech.wav"));
        ASSERT_TRUE(speechThenSilence(wav, QStringLiteral("play some music please"), 1.5));
    }
    // A controller on the WAV with permission granted; final texts become `you` turns.
    std::unique_ptr<MicInputController> controller(const QString& path, bool granted = true) {
        // Kept in the fixture as well, so tests can watch openPipelines(). Each call to
        // controller() replaces the engine held here.
        engine = std::make_shared<LiveMicEngine>(nullptr, LiveMicEngine::wavFileSource(path));
        // The permission answer is given at once, inside the request itself.
        auto c =
            std::make_unique<MicInputController>(engine, [granted](std::function<void(bool)> done) { done(granted); });
        c->onFinalText = [this](const QString& text) {
            // setTurns takes a whole list, so the existing turns are read, extended and put back.
            auto turns = viewModel.turns();
            turns.append(DJTurn{QUuid::createUuid(), DJTurn::Speaker::you, text, QDateTime::currentDateTimeUtc(), false});
            viewModel.setTurns(turns);
        };
        return c;
    }
    QTemporaryDir dir;
    QString wav;
    std::shared_ptr<LiveMicEngine> engine;
    DJAgentViewModel viewModel{DJAgentViewModel::Services{}};
};

TEST_F(MicFixture, ListensShowsPartialsAndTurnsTheFinalTextIntoATurn) {
    auto mic = controller(wav);
    QList<MicInputController::State> states;
    QObject::connect(mic.get(), &MicInputController::stateChanged, [&](auto s) { states << s; });
    mic->start();
    // A partial text proves that samples have passed through the pipeline into the recogniser;
    // checking the state alone would not.
    ASSERT_TRUE(runEventsUntil([&] { return !mic->partialText().isEmpty(); }));
    EXPECT_EQ(mic->state(), MicInputController::State::listening);
    // Let the speech end, then stop: the final text arrives as a turn.
    runEventsUntil([] { return false; }, 2500);
    mic->stop();
    // The controller is idle as soon as stop() returns, while the final text follows later through
    // the event loop.
    EXPECT_EQ(mic->state(), MicInputController::State::idle);
    ASSERT_TRUE(runEventsUntil([&] { return !viewModel.turns().isEmpty(); }));
    const DJTurn turn = viewModel.turns().first();
    EXPECT_EQ(turn.speaker, DJTurn::Speaker::you);
    EXPECT_FALSE(turn.text.trimmed().isEmpty());
    // The full list is compared, so a repeated or additional state change fails as well.
    EXPECT_EQ(states, (QList<MicInputController::State>{MicInputController::State::requestingPermission,
                                                        MicInputController::State::listening,
                                                        MicInputController::State::idle}));
    // Closing the pipeline is waited for separately: neither the idle state nor the final text is
    // taken as proof that it is gone.
    ASSERT_TRUE(runEventsUntil([&] { return engine->openPipelines() == 0; }));
    // A second session on the same engine works too (the decoder is reused).
    mic->start();
    ASSERT_TRUE(runEventsUntil([&] { return !mic->partialText().isEmpty(); }));
    mic->cancel();
    ASSERT_TRUE(runEventsUntil([&] { return engine->openPipelines() == 0; }));
    // Gives a final text that was wrongly queued the chance to arrive before the turns are
    // counted.
    drainEvents();
    EXPECT_EQ(viewModel.turns().size(), 1);  // a cancel hands nothing on
}

TEST_F(MicFixture, DeniedAndNoDevicePaths) {
    auto denied = controller(wav, false);
    denied->start();
    ASSERT_TRUE(runEventsUntil([&] { return denied->state() == MicInputController::State::permissionDenied; }));
    // A refusal must come before the engine is started, so no pipeline was opened.
    EXPECT_EQ(engine->openPipelines(), 0);

    // Consent given, no capture device: denied as well; consent refused: no device probe at all.
    int probes = 0;
    // systemPermission takes the consent check first and the device probe second; permission needs
    // both to be true.
    auto noDevice =
        std::make_unique<MicInputController>(engine, MicInputController::systemPermission([] { return true; },
                                                                                          [&] {
                                                                                              ++probes;
                                                                                              return false;
                                                                                          }));
    noDevice->start();
    ASSERT_TRUE(runEventsUntil([&] { return noDevice->state() == MicInputController::State::permissionDenied; }));
    auto noConsent =
        std::make_unique<MicInputController>(engine, MicInputController::systemPermission([] { return false; },
                                                                                          [&] {
                                                                                              ++probes;
                                                                                              return true;
                                                                                          }));
    noConsent->start();
    ASSERT_TRUE(runEventsUntil([&] { return noConsent->state() == MicInputController::State::permissionDenied; }));
    // The single probe comes from noDevice. Had noConsent looked for a device too, the count would
    // be 2.
    EXPECT_EQ(probes, 1);
    // From denied, a new start asks again.
    noConsent->cancel();
    // Cancelling does not clear a denial.
    EXPECT_EQ(noConsent->state(), MicInputController::State::permissionDenied);
}

TEST_F(MicFixture, TeardownWhileListeningClosesTheInput) {
    GstElement* source = nullptr;
    auto factory = LiveMicEngine::wavFileSource(wav);
    {
        // Wraps the normal WAV source to get hold of the element the engine uses. The additional
        // reference keeps it alive after the pipeline lets go, so its state and count can still be
        // read.
        auto mic = std::make_shared<LiveMicEngine>(nullptr, [&] {
            source = factory();
            gst_object_ref(source);  // kept to look at afterwards
            return source;
        });
        QString partial;
        bool finalCalled = false;
        mic->start([&](const QString& p) { partial = p; }, [&](const QString&) { finalCalled = true; });
        ASSERT_TRUE(runEventsUntil([&] { return !partial.isEmpty(); }));
        EXPECT_EQ(mic->openPipelines(), 1);
        // Drops the test's only reference to the engine in the middle of a session. Tearing down
        // is not a stop, so the final callback must stay silent.
        mic.reset();  // no stop, no cancel
        drainEvents();
        EXPECT_FALSE(finalCalled);
    }
    ASSERT_NE(source, nullptr);
    // The file source is back to NULL (its file closed) and nobody else holds it.
    EXPECT_EQ(GST_STATE(source), GST_STATE_NULL);
    // The one reference left is the test's own; a higher count would mean that something still
    // holds the element.
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(source), 1);
    gst_object_unref(source);
}

TEST_F(MicFixture, OddInputsEndCleanly) {
    // Other rates and channel counts are converted; not-audio and missing files end with no text.
    const QString narrow = dir.filePath(QStringLiteral("8k.wav"));
    const QString wide = dir.filePath(QStringLiteral("48k.wav"));
    ASSERT_TRUE(convertWav(wav, narrow, 8000, 1));
    ASSERT_TRUE(convertWav(wav, wide, 48000, 2));
    // Cut in the middle of a word: the input ends, the words so far still count.
    const QString cut = dir.filePath(QStringLiteral("cut.wav"));
    ASSERT_TRUE(QFile::copy(wav, cut));
    // Only a third of the bytes remain while the header still announces the full length, so the
    // input ends earlier than it promises.
    ASSERT_TRUE(test::truncateFile(cut, QFileInfo(wav).size() / 3));
    const QString junk = dir.filePath(QStringLiteral("junk.wav"));
    {
        // The inner scope closes the file, which flushes its bytes before an engine opens it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    struct Case {
        QString path;
        bool speech;
    };
    for (const Case& c : {Case{narrow, true}, Case{wide, true}, Case{cut, true}, Case{junk, false},
                          Case{dir.filePath(QStringLiteral("missing.wav")), false}}) {
        LiveMicEngine mic(nullptr, LiveMicEngine::wavFileSource(c.path));
        QString partial;
        std::optional<QString> final;
        mic.start([&](const QString& p) { partial = p; }, [&](const QString& t) { final = t; });
        // Only inputs with speech are stopped by hand. For the others stop() is never called: the
        // session has to end on its own and still deliver a final text, an empty one.
        if (c.speech) {
            ASSERT_TRUE(runEventsUntil([&] { return !partial.isEmpty(); })) << c.path.toStdString();
            mic.stop();
        }
        // A broken input ends the session by itself.
        ASSERT_TRUE(runEventsUntil([&] { return final.has_value(); })) << c.path.toStdString();
        EXPECT_EQ(final->isEmpty(), !c.speech) << c.path.toStdString() << " " << final->toStdString();
        ASSERT_TRUE(runEventsUntil([&] { return mic.openPipelines() == 0; }));
    }
}

TEST_F(MicFixture, AStalledSourceStillStops) {
    // A source that never gives a sample: stop() ends it with no text.
    LiveMicEngine mic(nullptr, [] {
        // Nothing ever pushes a buffer into this appsrc, so neither samples nor an end of stream
        // come from it.
        GstElement* src = gst_element_factory_make("appsrc", nullptr);
        GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved");
        g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", caps, nullptr);
        // The property keeps its own hold on the caps, so the reference made here is released.
        gst_caps_unref(caps);
        return src;
    });
    std::optional<QString> final;
    mic.start([](const QString&) {}, [&](const QString& t) { final = t; });
    // The condition is never true, so this simply runs events for the whole interval and lets the
    // session get going before it is stopped.
    runEventsUntil([] { return false; }, 300);
    mic.stop();
    ASSERT_TRUE(runEventsUntil([&] { return final.has_value(); }));
    EXPECT_TRUE(final->isEmpty());
    ASSERT_TRUE(runEventsUntil([&] { return mic.openPipelines() == 0; }));
}

}  // namespace
}  // namespace corvanel
