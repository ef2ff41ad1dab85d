// The media player's live capture on real pipelines: a capture whose buffers
// cannot be read is reported once, detached and marked unavailable, while the
// item plays on; the next item tries again.
#include "playback/MediaPlayerAudioCapture.h"

#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "support/EventLoopWait.h"
#include "support/FakeMediaPlayerEngine.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Memory that cannot be mapped, as a hardware decoder's often cannot: the
// samples are there for the sink, not for the processor.
struct SealedAllocator {
    GstAllocator parent;
};
struct SealedAllocatorClass {
    GstAllocatorClass parent_class;
};
G_DEFINE_TYPE(SealedAllocator, sealed_allocator, GST_TYPE_ALLOCATOR)

GstMemory* sealedMemory(GstAllocator* allocator, GstMemory* parent, gsize maxsize, gsize offset, gsize size) {
    // Only the header is allocated, with no sample bytes behind it. Size and offset are
    // bookkeeping, which is enough for elements that pass buffers on without reading them.
    auto* memory = g_new0(GstMemory, 1);
    gst_memory_init(memory, GstMemoryFlags(0), allocator, parent, maxsize, 0, offset, size);
    return memory;
}

void sealed_allocator_class_init(SealedAllocatorClass* klass) {
    GST_ALLOCATOR_CLASS(klass)->alloc = [](GstAllocator* allocator, gsize size, GstAllocationParams*) {
        return sealedMemory(allocator, nullptr, size, 0, size);
    };
    GST_ALLOCATOR_CLASS(klass)->free = [](GstAllocator*, GstMemory* memory) { g_free(memory); };
}

void sealed_allocator_init(SealedAllocator* self) {
    GstAllocator* allocator = GST_ALLOCATOR(self);
    allocator->mem_type = "KavioSealedMemory";
    // A null pointer tells GStreamer that mapping failed, so a reader of the buffer gets an error
    // instead of samples.
    allocator->mem_map = [](GstMemory*, gsize, GstMapFlags) -> gpointer { return nullptr; };
    allocator->mem_unmap = [](GstMemory*) {};
    allocator->mem_share = [](GstMemory* memory, gssize offset, gssize size) {
        // A negative size means up to the end: 800 bytes shared from offset 200 give 600.
        const gsize length = size < 0 ? memory->size - gsize(offset) : gsize(size);
        // A share of a share names the root memory as parent, and its offset adds to the one
        // already there.
        return sealedMemory(memory->allocator, memory->parent ? memory->parent : memory, memory->maxsize,
                            memory->offset + gsize(offset), length);
    };
    // A copy has no parent and starts at offset 0, but it is just as unmappable, so copying a
    // buffer does not make its samples readable.
    allocator->mem_copy = [](GstMemory* memory, gssize offset, gssize size) {
        const gsize length = size < 0 ? memory->size - gsize(offset) : gsize(size);
        return sealedMemory(memory->allocator, nullptr, length, 0, length);
    };
    GST_OBJECT_FLAG_SET(self, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

// An A-law decoder, ranked above GStreamer's own, whose output lives in
// sealed memory.
struct SealedDecoder {
    GstBaseTransform parent;
    GstAllocator* allocator;
};
struct SealedDecoderClass {
    GstBaseTransformClass parent_class;
};
G_DEFINE_TYPE(SealedDecoder, sealed_decoder, GST_TYPE_BASE_TRANSFORM)

GstCaps* sealedDecoderCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps, GstCaps* filter) {
    GstCaps* out = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
        if (direction == GST_PAD_SINK) {
            gst_structure_set_name(s, "audio/x-raw");
            gst_structure_set(s, "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved", nullptr);
        } else {
            gst_structure_set_name(s, "audio/x-alaw");
            gst_structure_remove_fields(s, "format", "layout", "channel-mask", nullptr);
        }
        gst_caps_append_structure(out, s);
    }
    if (filter) {
        // Putting filter first keeps its order of preference. The intersection is a new object, so
        // the old caps are released before being replaced.
        GstCaps* both = gst_caps_intersect_full(filter, out, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(out);
        out = both;
    }
    return out;
}

void sealed_decoder_class_init(SealedDecoderClass* klass) {
    static GstStaticPadTemplate sink = GST_STATIC_PAD_TEMPLATE(
        "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-alaw, rate=(int)[1,MAX], channels=(int)[1,8]"));
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE(
        "src", GST_PAD_SRC, GST_PAD_ALWAYS,
        GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)[1,MAX], "
                        "channels=(int)[1,8]"));
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sink);
    gst_element_class_add_static_pad_template(element, &src);
    // "Decoder" in the classification lets automatic plugging consider this element, and its rank
    // then decides.
    gst_element_class_set_static_metadata(element, "Sealed A-law decoder", "Codec/Decoder/Audio",
                                          "Decodes into memory that cannot be mapped", "Kavio tests");
    GstBaseTransformClass* transform = GST_BASE_TRANSFORM_CLASS(klass);
    transform->transform_caps = sealedDecoderCaps;
    // A-law uses one byte per sample and S16LE two, so 400 bytes in give 800 out, and 800 out come
    // from 400 in.
    transform->transform_size = [](GstBaseTransform*, GstPadDirection direction, GstCaps*, gsize size, GstCaps*,
                                   gsize* other) -> gboolean {
        *other = direction == GST_PAD_SINK ? size * 2 : size / 2;
        return TRUE;
    };
    // Nothing is decoded. The output buffer swaps its ordinary memory for sealed memory of the
    // size transform_size promised and takes ownership of it.
    transform->transform = [](GstBaseTransform* base, GstBuffer* in, GstBuffer* out) {
        auto* self = reinterpret_cast<SealedDecoder*>(base);
        gst_buffer_replace_all_memory(out, gst_allocator_alloc(self->allocator, gst_buffer_get_size(in) * 2, nullptr));
        return GST_FLOW_OK;
    };
}

void sealed_decoder_init(SealedDecoder* self) {
    self->allocator = GST_ALLOCATOR(g_object_new(sealed_allocator_get_type(), nullptr));
}

// Half a second of tone in a WAV file, as 16-bit PCM or as A-law.
QString writeTone(const QTemporaryDir& dir, const QString& name, bool alaw) {
    const QString path = dir.filePath(name);
    const QString description =
        QStringLiteral("audiotestsrc num-buffers=20 samplesperbuffer=400 ! audio/x-raw,format=S16LE,rate=16000,"
                       "channels=1 ! %1wavenc ! filesink location=\"%2\"")
            .arg(alaw ? QStringLiteral("alawenc ! ") : QString(), path);
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    return pipeline && test::runPipelineToEos(pipeline, 10 * GST_SECOND) ? path : QString();
}

GstMediaPlayerEngine::Options fakeOutput() {
    GstMediaPlayerEngine::Options options;
    options.makeAudioSink = [] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // Without sync, fakesink would take buffers as fast as they come; with it the item plays
        // in real time. The sink does not map buffers here, so sealed ones pass too.
        g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    };
    return options;
}

struct Played {
    bool ended = false;
    int unavailableReports = 0;
    // The handler holds its own share, so the counter lives as long as either needs it; it is
    // atomic in case chunks arrive on another thread.
    std::shared_ptr<std::atomic<int>> chunks = std::make_shared<std::atomic<int>>(0);
};

// Plays `path` to its end with a capture asked for by transcription.
void playToEnd(GstMediaPlayerEngine& engine, MediaPlayerAudioCapture& capture, const QString& path, Played& played) {
    // The connection stays after this call and holds a reference, so played must outlive further
    // end signals from engine. On a second run the earlier Played is set again too.
    QObject::connect(&engine, &MediaPlayerEngine::playedToEnd, [&played] { played.ended = true; });
    capture.setUnavailableHandler([&played] { ++played.unavailableReports; });
    // As the player does: the capture is in place before the item's first buffer.
    capture.itemChanged();
    capture.setTranscriptionPCMHandler([chunks = played.chunks](const StreamingAudioPCMChunk&) { ++*chunks; });
    engine.setItem(QUrl::fromLocalFile(path), QString(), false);
    engine.play(1.0);
    ASSERT_TRUE(test::runEventsUntil([&] { return played.ended; }));
    if (auto* analyzer = capture.analyzer())
        analyzer->tickNow();
    test::drainEvents();
}

class MediaPlayerAudioCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GStreamer has to be initialised before the element is registered.
        GstAudioEngine::ensureGStreamer();
        // The rank puts this element ahead of others of primary rank when A-law needs a decoder.
        // PCM files need none, so they keep readable samples.
        gst_element_register(nullptr, "kaviosealedalawdec", GST_RANK_PRIMARY + 100, sealed_decoder_get_type());
    }
    QTemporaryDir dir;
};

TEST_F(MediaPlayerAudioCaptureTest, ABrokenCaptureIsReportedOnceDetachedAndUnavailableWhileTheItemPlaysOn) {
    const QString pcm = writeTone(dir, QStringLiteral("pcm.wav"), false);
    const QString sealed = writeTone(dir, QStringLiteral("sealed.wav"), true);
    ASSERT_FALSE(pcm.isEmpty());
    ASSERT_FALSE(sealed.isEmpty());
    const struct {
        const char* name;
        QString path;
        bool breaks;
    } cases[] = {{"readable samples", pcm, false}, {"samples that cannot be mapped", sealed, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GstMediaPlayerEngine engine(fakeOutput());
        MediaPlayerAudioCapture capture(engine);
        Played played;
        playToEnd(engine, capture, c.path, played);
        EXPECT_TRUE(played.ended);  // the sound plays whatever the capture does
        if (c.breaks) {
            EXPECT_EQ(played.unavailableReports, 1);
            EXPECT_TRUE(capture.isUnavailable());
            EXPECT_EQ(capture.analyzer(), nullptr);
            EXPECT_EQ(played.chunks->load(), 0);
        } else {
            EXPECT_EQ(played.unavailableReports, 0);
            EXPECT_FALSE(capture.isUnavailable());
            ASSERT_NE(capture.analyzer(), nullptr);
            EXPECT_TRUE(capture.analyzer()->isAttached());
            EXPECT_GT(played.chunks->load(), 0);
        }
        // The next item captures again.
        Played next;
        // Reuses engine and capture, so after the broken case this shows that a new item clears
        // the unavailable state and lets a capture start afresh.
        playToEnd(engine, capture, pcm, next);
        EXPECT_EQ(next.unavailableReports, 0);
        EXPECT_FALSE(capture.isUnavailable());
        EXPECT_GT(next.chunks->load(), 0);
        // Withdraws the demand before the Played objects, capture and engine go out of scope.
        capture.setTranscriptionPCMHandler({});
    }
}

TEST_F(MediaPlayerAudioCaptureTest, APlayerThatCannotCaptureIsUnavailableAtOnce) {
    test::FakeMediaPlayerEngine engine;
    MediaPlayerAudioCapture capture(engine);
    int reports = 0;
    capture.setUnavailableHandler([&] { ++reports; });
    capture.setTranscriptionPCMHandler([](const StreamingAudioPCMChunk&) {});
    capture.setSpectrumCaptureDemand(true);
    // Two demands, one report, and it comes without running the event loop.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(capture.isUnavailable());
    EXPECT_EQ(capture.analyzer(), nullptr);
}

}  // namespace
}  // namespace corvanel
