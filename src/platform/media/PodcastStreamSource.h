#pragma once

#include <QByteArray>
#include <memory>

typedef struct _GstElement GstElement;

namespace corvanel {

class MediaByteSource;

// A GStreamer source element for "corvanel-podcast:" addresses, registered in
// this process only: bytes format, seekable, so demuxers pull from it like a
// local file. Every byte comes from the MediaByteSource handed to it before
// it starts; a read of bytes that have not arrived waits (posting BUFFERING
// 0, then 100 when they are there) until they come, the source fails (an
// element error with its message) or a flush, seek or stop ends the wait.
class PodcastStreamSource {
public:
    static constexpr const char* kScheme = "corvanel-podcast";
    static constexpr const char* kFactoryName = "corvanelpodcastsrc";

    // Registers the element once; false when GStreamer refused it.
    static bool ensureRegistered();
    // Whether `element` is one of ours.
    static bool isInstance(GstElement* element);
    // Gives the element its bytes; call before it leaves the NULL state.
    static void setByteSource(GstElement* element, std::shared_ptr<MediaByteSource> source);
    // The address an element reads `source` from: `uri` with a fragment
    // naming the source, which the element looks up as it is given the
    // address (playbin checks random access, starting the element, before
    // any signal could hand it the source). Unregister when done.
    static QByteArray registerByteSource(const QByteArray& uri, std::shared_ptr<MediaByteSource> source);
    static void unregisterByteSource(const QByteArray& registeredURI);
};

}  // namespace corvanel
