/*
 * Feeds GStreamer from a MediaByteSource through a seekable source element. registerByteSource
 * files a weak reference under a fresh key and puts that key in the address; setURI looks it up,
 * start copies the source into `active` and hooks up its wakeup, and create fills buffers from it
 * on the streaming thread. When bytes are missing, create sleeps on the element's condition
 * variable until the wakeup count moves or unlock or stop sets `flushing`. The registry and each
 * element have separate locks, and no path here holds both at once.
 */
#include "platform/media/PodcastStreamSource.h"

#include "platform/media/MediaByteSource.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <map>
#include <mutex>

namespace corvanel {
namespace {

std::atomic<quint64> nextReaderID{1};
std::atomic<quint64> nextSourceKey{1};
constexpr const char* kKeyPrefix = "corvanel-byte-source-";

// Byte sources by the fragment of the address they are read from.
std::mutex registryLock;
// The entries are weak, so whoever registers a source must keep it alive. The map is never
// deleted, so it stays usable while other statics are destroyed at exit. Hold registryLock while
// using it.
std::map<QByteArray, std::weak_ptr<MediaByteSource>>& registry() {
    static auto* sources = new std::map<QByteArray, std::weak_ptr<MediaByteSource>>;
    return *sources;
}

// Only a fragment with the prefix counts: `x:a#corvanel-byte-source-7` gives
// `corvanel-byte-source-7`, while `x:a#t=30` or no fragment gives an empty array, a key no entry
// is stored under.
QByteArray keyOf(const QByteArray& uri) {
    const int hash = uri.lastIndexOf('#');
    if (hash < 0)
        return {};
    const QByteArray fragment = uri.mid(hash + 1);
    return fragment.startsWith(kKeyPrefix) ? fragment : QByteArray();
}

// The C++ state of one element; its mutex guards only the wait, never a
// read of the cache.
struct SourceState {
    std::mutex lock;
    std::condition_variable changed;
    // A count rather than a flag: create compares it with the value it saw before reading, so
    // nothing has to be reset and an early wakeup still shows.
    std::atomic<quint64> wakeups{0};
    std::atomic<bool> flushing{false};
    std::atomic<qint64> nextOffset{-1};  // where the last read ended
    std::shared_ptr<MediaByteSource> source;  // set before start
    std::shared_ptr<MediaByteSource> active;  // from start to stop, read without the lock
    quint64 reader = nextReaderID.fetch_add(1);
    QByteArray uri;
};

}  // namespace
}  // namespace corvanel

extern "C" {

// GObject allocates this struct without running C++ constructors, so the C++ state hangs off a
// pointer that init creates and finalize deletes. `parent` must stay first for the casts to work.
typedef struct _CorvanelPodcastSrc {
    GstBaseSrc parent;
    corvanel::SourceState* state;
} CorvanelPodcastSrc;

typedef struct _CorvanelPodcastSrcClass {
    GstBaseSrcClass parent_class;
} CorvanelPodcastSrcClass;

static void corvanel_podcast_src_uri_handler_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(CorvanelPodcastSrc, corvanel_podcast_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, corvanel_podcast_src_uri_handler_init))
}

namespace corvanel {
namespace {

CorvanelPodcastSrc* asSource(gpointer p) { return reinterpret_cast<CorvanelPodcastSrc*>(p); }

void postBuffering(GstBaseSrc* src, int percent) {
    gst_element_post_message(GST_ELEMENT(src), gst_message_new_buffering(GST_OBJECT(src), percent));
}

gboolean start(GstBaseSrc* base) {
    SourceState& s = *asSource(base)->state;
    std::shared_ptr<MediaByteSource> source;
    {
        std::lock_guard guard(s.lock);
        s.flushing = false;
        s.nextOffset = -1;
        source = s.source;
        s.active = source;
    }
    if (!source) {
        GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("No podcast stream to read"), (nullptr));
        return FALSE;
    }
    SourceState* state = &s;
    // The count changes under the lock so that it cannot slip in between create's check and its
    // sleep, where the notify would reach nobody. The callback keeps a bare pointer to the state,
    // so stop has to take it back before finalize deletes the state.
    source->setWakeup(s.reader, [state] {
        {
            std::lock_guard guard(state->lock);
            ++state->wakeups;
        }
        state->changed.notify_all();
    });
    return TRUE;
}

// Wakes a read that is still waiting, then ends its wait at the source and removes the callback.
// The source is called with the lock released, because a wakeup coming from it needs that lock.
gboolean stop(GstBaseSrc* base) {
    SourceState& s = *asSource(base)->state;
    std::shared_ptr<MediaByteSource> source;
    {
        std::lock_guard guard(s.lock);
        s.flushing = true;
        source = s.source;
    }
    s.changed.notify_all();
    if (source) {
        source->endWait(s.reader);
        source->setWakeup(s.reader, {});
    }
    return TRUE;
}

gboolean getSize(GstBaseSrc* base, guint64* size) {
    SourceState& s = *asSource(base)->state;
    std::lock_guard guard(s.lock);
    if (!s.source || s.source->size() <= 0)
        return FALSE;
    *size = guint64(s.source->size());
    return TRUE;
}

gboolean isSeekable(GstBaseSrc*) { return TRUE; }

// The flag stays set until unlockStop, so a create entered in between also ends without going to
// sleep.
gboolean unlock(GstBaseSrc* base) {
    SourceState& s = *asSource(base)->state;
    {
        std::lock_guard guard(s.lock);
        s.flushing = true;
    }
    s.changed.notify_all();
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base) {
    SourceState& s = *asSource(base)->state;
    std::lock_guard guard(s.lock);
    s.flushing = false;
    return TRUE;
}

void failRead(GstBaseSrc* base, const QString& message) {
    // The message is passed as an argument to "%s", so a percent sign in it is not read as a
    // format.
    const QByteArray text = message.toUtf8();
    GST_ELEMENT_ERROR(base, RESOURCE, READ, ("%s", text.constData()), (nullptr));
}

// Joins partial reads until the request is full. The request is clipped to the source's size: with
// 1000 bytes in all, offset 900 and size 4096 give a length of 100, and offset 1000 gives EOS. An
// error or a flush drops the buffer with what it already holds.
GstFlowReturn create(GstBaseSrc* base, guint64 offset, guint size, GstBuffer** out) {
    SourceState& s = *asSource(base)->state;
    // Set in start, cleared only after stop: streaming never overlaps either.
    MediaByteSource* source = s.active.get();
    if (!source)
        return GST_FLOW_ERROR;
    const qint64 total = source->size();
    if (qint64(offset) >= total)
        return GST_FLOW_EOS;
    const qint64 length = std::min<qint64>(size, total - qint64(offset));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(length), nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (buffer)
            gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    char* data = reinterpret_cast<char*>(map.data);
    qint64 filled = 0;
    bool waited = false;
    // Typefinding looks at the file's end for tags before anything plays:
    // that look takes what has arrived and never waits, so a host that is
    // slow to send the end never holds the start. Reading on into the end
    // waits as anywhere else, unless those bytes will not come soon.
    // Bytes given up end the stream where they start: what came before plays.
    const bool trailing = qint64(offset) >= total - MediaByteSource::kTrailingTagBytes;
    // A read near the end that does not carry on from the last successful one is a look. After
    // start nextOffset is -1, so a first read there is a look; a read at 5000 following one that
    // ended at 5000 is not.
    const bool look = trailing && qint64(offset) != s.nextOffset.load();
    bool cutShort = false;
    GstFlowReturn result = GST_FLOW_OK;
    while (filled < length) {
        // Read before the bytes are looked at, so a wakeup in between is not lost.
        const quint64 seen = s.wakeups.load();
        if (s.flushing.load()) {
            result = GST_FLOW_FLUSHING;
            break;
        }
        QString error;
        const qint64 n = source->readAvailable(qint64(offset) + filled, data + filled, length - filled, &error);
        if (n < 0) {
            failRead(base, error);
            result = GST_FLOW_ERROR;
            break;
        }
        if (n > 0) {
            filled += n;
            continue;
        }
        // Asked before the source's failure, so bytes given up end the stream quietly instead of
        // raising an element error.
        if (source->isLost(qint64(offset) + filled) ||
            (trailing && (look || source->isOutOfReach(qint64(offset) + filled)))) {
            cutShort = true;
            break;
        }
        if (const QString failure = source->failure(); !failure.isEmpty()) {
            failRead(base, failure);
            result = GST_FLOW_ERROR;
            break;
        }
        // Names the wanted range before sleeping. A wakeup sent from inside this call already
        // makes the count differ from `seen`, so the wait below returns at once.
        source->waitFor(s.reader, qint64(offset) + filled, length - filled);
        if (!waited) {
            waited = true;
            postBuffering(base, 0);
        }
        std::unique_lock guard(s.lock);
        s.changed.wait(guard, [&] { return s.flushing.load() || s.wakeups.load() != seen; });
    }
    gst_buffer_unmap(buffer, &map);
    // Reached on every way out of the loop, so a posted 0 percent is followed by 100 even after a
    // failure or a flush.
    if (waited) {
        source->endWait(s.reader);
        postBuffering(base, 100);
    }
    if (cutShort && filled == 0)
        result = GST_FLOW_EOS;
    if (result != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return result;
    }
    if (cutShort)
        gst_buffer_set_size(buffer, gsize(filled));
    s.nextOffset = qint64(offset) + (cutShort ? filled : length);
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + guint64(cutShort ? filled : length);
    *out = buffer;
    return GST_FLOW_OK;
}

}  // namespace
}  // namespace corvanel

extern "C" {

static void corvanel_podcast_src_init(CorvanelPodcastSrc* self) {
    self->state = new corvanel::SourceState;
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

static void corvanel_podcast_src_finalize(GObject* object) {
    delete corvanel::asSource(object)->state;
    G_OBJECT_CLASS(corvanel_podcast_src_parent_class)->finalize(object);
}

static void corvanel_podcast_src_class_init(CorvanelPodcastSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->finalize = corvanel_podcast_src_finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Corvanel podcast stream source", "Source/Network",
                                          "Reads a podcast episode from its download cache", "Corvanel");
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = corvanel::start;
    base->stop = corvanel::stop;
    base->get_size = corvanel::getSize;
    base->is_seekable = corvanel::isSeekable;
    base->unlock = corvanel::unlock;
    base->unlock_stop = corvanel::unlockStop;
    base->create = corvanel::create;
}

static GstURIType uriType(GType) { return GST_URI_SRC; }

static const gchar* const* uriProtocols(GType) {
    static const gchar* protocols[] = {corvanel::PodcastStreamSource::kScheme, nullptr};
    return protocols;
}

static gchar* getURI(GstURIHandler* handler) {
    corvanel::SourceState& s = *corvanel::asSource(handler)->state;
    std::lock_guard guard(s.lock);
    return s.uri.isEmpty() ? nullptr : g_strdup(s.uri.constData());
}

// Succeeds for any address. When the key is missing, unregistered or its source is gone, an
// earlier source stays in place, such as one given through setByteSource.
static gboolean setURI(GstURIHandler* handler, const gchar* uri, GError**) {
    corvanel::SourceState& s = *corvanel::asSource(handler)->state;
    const QByteArray text(uri ? uri : "");
    std::shared_ptr<corvanel::MediaByteSource> found;
    if (const QByteArray key = corvanel::keyOf(text); !key.isEmpty()) {
        std::lock_guard registered(corvanel::registryLock);
        if (const auto it = corvanel::registry().find(key); it != corvanel::registry().end())
            found = it->second.lock();
    }
    std::lock_guard guard(s.lock);
    s.uri = text;
    if (found)
        s.source = std::move(found);
    return TRUE;
}

static void corvanel_podcast_src_uri_handler_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = uriType;
    handler->get_protocols = uriProtocols;
    handler->get_uri = getURI;
    handler->set_uri = setURI;
}
}

namespace corvanel {

bool PodcastStreamSource::ensureRegistered() {
    // The static makes this run once, even with several threads calling, and keeps a refusal too.
    // One above the primary rank puts the element ahead of primary ones that handle the same
    // scheme.
    static const bool registered =
        gst_element_register(nullptr, kFactoryName, GST_RANK_PRIMARY + 1, corvanel_podcast_src_get_type());
    return registered;
}

bool PodcastStreamSource::isInstance(GstElement* element) {
    return element && G_TYPE_CHECK_INSTANCE_TYPE(element, corvanel_podcast_src_get_type());
}

// Replaces any fragment the address had: `x:a#t=30` becomes `x:a#corvanel-byte-source-3`. Each
// call takes a new number, so registering one source twice gives two independent addresses.
QByteArray PodcastStreamSource::registerByteSource(const QByteArray& uri, std::shared_ptr<MediaByteSource> source) {
    QByteArray base = uri;
    if (const int hash = base.indexOf('#'); hash >= 0)
        base.truncate(hash);
    const QByteArray key = kKeyPrefix + QByteArray::number(nextSourceKey.fetch_add(1));
    std::lock_guard guard(registryLock);
    registry()[key] = source;
    return base + '#' + key;
}

// Only later lookups are affected; an element that already found the source holds its own shared
// reference.
void PodcastStreamSource::unregisterByteSource(const QByteArray& registeredURI) {
    const QByteArray key = keyOf(registeredURI);
    std::lock_guard guard(registryLock);
    registry().erase(key);
}

// Overrides what setURI found. Reads go through `active`, so a change made after start is not seen
// by create until the next start.
void PodcastStreamSource::setByteSource(GstElement* element, std::shared_ptr<MediaByteSource> source) {
    if (!isInstance(element))
        return;
    SourceState& s = *asSource(element)->state;
    std::lock_guard guard(s.lock);
    s.source = std::move(source);
}

}  // namespace corvanel
