#pragma once

#include <QString>
#include <exception>

namespace corvanel {

// What a person reads when the configured AI service failed: what went wrong
// and at which address, in the interface language. A failure that is not the
// service's answer or its absence keeps its own description.
QString cloudFailureText(const std::exception_ptr& failure, const QString& baseURL);

// The service's own words about a failure, when the body it sent is a JSON
// error; else nothing.
QString serverMessage(const QString& body);

// `sentence` followed by what the service said, in quotation marks, set
// apart when it reads in the other direction; the sentence alone when the
// service said nothing.
QString withServiceWords(const QString& sentence, const QString& said);

}  // namespace corvanel
