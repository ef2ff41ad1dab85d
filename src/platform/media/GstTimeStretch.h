#pragma once

typedef struct _GstElement GstElement;

namespace corvanel {

// GStreamer's scaletempo, tuned: it changes the tempo of audio played at a
// rate other than 1 while keeping its pitch. It takes the rate from the
// segment (a rate seek) and puts it into the applied rate, so positions stay
// those of the item. Null when the element is missing; a floating reference.
GstElement* makeTimeStretchElement();

}  // namespace corvanel
