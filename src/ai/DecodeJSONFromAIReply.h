#pragma once

#include "ai/AIError.h"
#include "platform/text/JsonDecoding.h"

#include <QString>
#include <exception>
#include <functional>

namespace corvanel {

namespace detail {
// The text between the first "{" and the last "}" of a reply without code
// fences, line breaks and tabs turned into blanks; AIError when there is none.
QString jsonObjectTextFromAIReply(const QString& reply);
// "Failed to decode: " + the reader's description + "\n\nRaw: " + the start of `cleaned`.
AIError decodeFailure(const std::exception_ptr& error, const QString& cleaned);
}  // namespace detail

// One JSON object out of a chatty model reply, read by `decode` (a strict
// decoder of JsonDecoding). Fails with AIError::invalidResponse.
template <class Decode>
auto decodeJSONFromAIReply(const QString& reply, Decode decode) -> decltype(decode(std::declval<const json::Json&>())) {
    const QString cleaned = detail::jsonObjectTextFromAIReply(reply);
    try {
        const json::Json value = json::parse(cleaned.toUtf8());
        return decode(value);
    } catch (const DecodingError&) {
        throw detail::decodeFailure(std::current_exception(), cleaned);
    }
}

}  // namespace corvanel
