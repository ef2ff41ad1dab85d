#pragma once

#include "platform/net/TransportError.h"

#include <QString>

namespace corvanel {

// A failed request as a person reads it, in the interface language. The
// error's own text stays English for logs.
QString transportErrorText(TransportError::Code code);

}  // namespace corvanel
