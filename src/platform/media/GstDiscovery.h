#pragma once

#include <QString>
#include <gst/pbutils/pbutils.h>
#include <memory>

namespace corvanel {

struct GstDiscovererInfoUnref {
    void operator()(GstDiscovererInfo* info) const { g_object_unref(info); }
};
using GstDiscovererInfoPtr = std::unique_ptr<GstDiscovererInfo, GstDiscovererInfoUnref>;

// What GStreamer's discoverer finds in a local file: its info when the file
// was read, else the reason. GStreamer must be initialised by the caller.
struct GstDiscovery {
    GstDiscovererInfoPtr info;  // only when the result was GST_DISCOVERER_OK
    QString error;
};
GstDiscovery discoverLocalFile(const QString& path, double timeoutSeconds);

}  // namespace corvanel
