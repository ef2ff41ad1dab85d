/*
 * Runs GStreamer's discoverer on one path, blocking until it finishes or times out, and hands back
 * either the info or an error text.
 */
#include "platform/media/GstDiscovery.h"

#include <QFile>

namespace corvanel {

GstDiscovery discoverLocalFile(const QString& path, double timeoutSeconds) {
    GstDiscovery found;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(GstClockTime(timeoutSeconds * GST_SECOND), &error);
    if (!discoverer) {
        found.error = error ? QString::fromUtf8(error->message) : QStringLiteral("No discoverer");
        g_clear_error(&error);
        return found;
    }
    gchar* uri = gst_filename_to_uri(QFile::encodeName(path).constData(), nullptr);
    GstDiscovererInfo* info = uri ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    g_free(uri);
    g_object_unref(discoverer);
    // An info can come back even for a failed read, so the result code decides. On success found
    // takes over the reference; otherwise it is dropped below.
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK)
        found.info.reset(info);
    else {
        found.error = error ? QString::fromUtf8(error->message) : QStringLiteral("The file could not be read");
        if (info)
            g_object_unref(info);
    }
    g_clear_error(&error);
    return found;
}

}  // namespace corvanel
