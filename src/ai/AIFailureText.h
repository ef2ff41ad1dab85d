#pragma once

#include <QString>
#include <exception>

namespace corvanel {

// What a person reads when the configured AI service failed: what went wrong
// and at which address, in the interface language. A failure that is not the
// service's answer or its absence keeps its own description.
QString cloudFailureText(const std::exception_ptr& failure, const QString& baseURL);

}  // namespace corvanel
