#include "platform/media/GstTimeStretch.h"

#include <gst/gst.h>

namespace corvanel {

GstElement* makeTimeStretchElement() {
    GstElement* stretch = gst_element_factory_make("scaletempo", nullptr);
    if (!stretch)
        return nullptr;
    // The splice search dominates the cost: it grows with the search window
    // times the overlap. Longer strides with a short overlap keep a window
    // wide enough for a low voice's period (12 ms covers 83 Hz) at about a
    // third of the default cost, with the pitch still exact.
    g_object_set(stretch, "stride", 40u, "overlap", 0.07, "search", 12u, nullptr);
    return stretch;
}

}  // namespace corvanel
