#pragma once
// Shared by the request kinds of HttpSession (not for other users).

#include "platform/net/TransportError.h"

namespace corvanel {

// The TransportError code of a QNetworkReply::NetworkError.
TransportError::Code transportErrorCodeFor(int networkError);
// Whether Qt derived the error from the HTTP status (4xx, 5xx), so the answer
// itself is complete.
bool isHttpStatusNetworkError(int networkError);

}  // namespace corvanel
