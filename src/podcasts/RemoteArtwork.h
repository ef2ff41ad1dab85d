#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <optional>

namespace corvanel {

class HttpSession;

// Cover art named by a feed, a station or a playlist entry.
namespace RemoteArtwork {

inline constexpr qint64 kMaximumBytes = 8388608;
inline constexpr int kMaximumSide = 900;

// Whether an answer with this Content-Type (absent: judged by the address's
// extension) may hold a picture.
bool isAcceptableArtworkResponse(const QUrl& url, const std::optional<QString>& mimeType);
// The picture as an upright JPEG of at most 900 pixels on its longer side
// (transparency flattened onto white); nothing when the bytes are no picture.
// Any thread.
std::optional<QByteArray> normalizedArtworkData(const QByteArray& data);

}  // namespace RemoteArtwork

// Loads cover art over http or https: at most 8 MiB, counted while it
// arrives; redirects followed across hosts; decoded and re-encoded on a
// worker thread. Nothing on any failure. Main thread.
QCoro::Task<std::optional<QByteArray>> fetchRemoteArtworkData(QUrl url, HttpSession& session,
                                                              CancellationToken token = {});

}  // namespace corvanel
