#pragma once
// Field-by-field JSON coding shared by the DJ records: UUIDs as upper-case
// text (read in either case), dates as ISO 8601 UTC with milliseconds,
// enumerations by their stored text, texts with lone surrogates made U+FFFD.

#include "model/RawValueEnum.h"
#include "platform/text/JsonDecoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

namespace corvanel::djcoding {

using Json = json::Json;

Json text(const QString& value);
Json uuid(const QUuid& value);
Json date(const QDateTime& value);
// Non-finite numbers cannot be written as JSON numbers: a required one is 0.
Json number(double value);

QUuid requiredUuid(const Json& object, const char* key, const QString& path);
QDateTime requiredDate(const Json& object, const char* key, const QString& path);
double requiredDouble(const Json& object, const char* key, const QString& path);
bool requiredBool(const Json& object, const char* key, const QString& path);
// A required array of strings.
QStringList requiredStrings(const Json& object, const char* key, const QString& path);

// Fails with dataCorrupted naming the enumeration and the text.
[[noreturn]] void failEnum(const char* enumeration, const QString& text, const QString& path);

template <class E>
E enumValue(const Json& value, const char* enumeration, const QString& path) {
    const QString text = json::stringValue(value, path);
    const auto e = fromRawValue<E>(text);
    if (!e)
        failEnum(enumeration, text, path);
    return *e;
}

template <class E>
E requiredEnum(const Json& object, const char* key, const char* enumeration, const QString& path) {
    const QString text = json::requiredString(object, key, path);
    const auto e = fromRawValue<E>(text);
    if (!e)
        failEnum(enumeration, text, json::childPath(path, key));
    return *e;
}

template <class E>
std::optional<E> optionalEnum(const Json& object, const char* key, const char* enumeration, const QString& path) {
    const auto text = json::optionalString(object, key, path);
    if (!text)
        return std::nullopt;
    const auto e = fromRawValue<E>(*text);
    if (!e)
        failEnum(enumeration, *text, json::childPath(path, key));
    return e;
}

// Compact UTF-8 bytes of `value`.
QByteArray bytes(const Json& value);

}  // namespace corvanel::djcoding
