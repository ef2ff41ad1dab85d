#pragma once

#include <QString>

namespace corvanel {

struct MediaPlayerFailure;

// What the listener reads of a media player's failure: its reason in the
// interface's language, naming the server where the connection is at fault.
QString mediaPlayerFailureText(const MediaPlayerFailure& failure);

// What the listener reads when a live stream stops sending.
QString streamEndedText();

}  // namespace corvanel
