/*
 * Supplies the field coders the DJ records share. The writers turn a value into a JSON value and
 * do not fail on odd input such as lone surrogates or NaN, but replace it. The readers are strict:
 * a missing key, a null, a wrong type or a malformed text throws DecodingError with the path of
 * the field. Records build their toJson() and fromJson() from these, so a change of format here
 * touches every record that uses them.
 */
#include "dj/DJRecordCoding.h"

#include "platform/text/UuidText.h"

#include <QTimeZone>
#include <cmath>

namespace corvanel::djcoding {

Json text(const QString& value) {
    // toUtf8() would turn a lone surrogate into '?'; the text keeps a visible mark instead.
    QString clean;
    const qsizetype n = value.size();
    clean.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as lone. The units D83D DE00 pass as a pair, while D83D followed by "a" becomes
        // U+FFFD and then "a".
        if (c.isHighSurrogate() && i + 1 < n && value.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            // The increment consumes the low half, which would otherwise be met alone on the next
            // turn and replaced.
            clean.append(value.at(++i));
        } else if (c.isSurrogate()) {
            clean.append(QChar(0xFFFD));
        } else {
            clean.append(c);
        }
    }
    return Json(clean.toStdString());
}

Json uuid(const QUuid& value) { return Json(uuidText(value).toStdString()); }

// The conversion to UTC must come first because the Z is a literal in the pattern: 14:00 at +02:00
// is written as 12:00:00.000Z. An invalid date gives an empty text, which requiredDate() refuses.
Json date(const QDateTime& value) {
    return Json(value.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")).toStdString());
}

// The JSON library would write NaN or infinity as null, which requiredDouble() rejects.
Json number(double value) { return Json(std::isfinite(value) ? value : 0.0); }

namespace {

// Tells a missing key from a null one by the error kind, before the caller checks the type. The
// result refers into object, which must outlive it.
const Json& requiredMember(const Json& object, const char* key, const QString& path) {
    json::expectObject(object, path);
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(DecodingError::Kind::keyNotFound, json::childPath(path, key),
                            QStringLiteral("no value for the key"));
    if (it->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, json::childPath(path, key),
                            QStringLiteral("null where a value is required"));
    return *it;
}

}  // namespace

QUuid requiredUuid(const Json& object, const char* key, const QString& path) {
    const QString value = json::requiredString(object, key, path);
    // Text that is present but not a UUID is dataCorrupted; a missing key has already thrown
    // above.
    const auto id = uuidFromText(value);
    if (!id)
        throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, key),
                            QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return *id;
}

QDateTime requiredDate(const Json& object, const char* key, const QString& path) {
    const QString value = json::requiredString(object, key, path);
    QDateTime parsed;
    // Only the form we write: a date, a time with or without milliseconds, UTC.
    if (value.size() <= 30 && value.endsWith(u'Z'))
        parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    // A text that is too long or lacks the final Z was never parsed, leaving the default invalid
    // date, so it ends here as well. The written form has 24 characters, and an offset such as
    // +02:00 is refused.
    if (!parsed.isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, key),
                            QStringLiteral("Expected date string to be ISO8601-formatted."));
    return parsed.toUTC();
}

double requiredDouble(const Json& object, const char* key, const QString& path) {
    const Json& value = requiredMember(object, key, path);
    // Integers count as numbers, so 180 is read as 180.0, but the string "180" is refused.
    if (!value.is_number())
        throw DecodingError(DecodingError::Kind::typeMismatch, json::childPath(path, key),
                            QStringLiteral("expected a number"));
    const double d = value.get<double>();
    if (!std::isfinite(d))
        throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, key),
                            QStringLiteral("number is not finite"));
    return d;
}

bool requiredBool(const Json& object, const char* key, const QString& path) {
    const Json& value = requiredMember(object, key, path);
    // Only true and false pass; 0 and 1 are numbers and throw.
    if (!value.is_boolean())
        throw DecodingError(DecodingError::Kind::typeMismatch, json::childPath(path, key),
                            QStringLiteral("expected a Boolean"));
    return value.get<bool>();
}

// Keeps order and duplicates, and an empty array gives an empty list. One element that is not a
// string fails the whole list, with its index in the path.
QStringList requiredStrings(const Json& object, const char* key, const QString& path) {
    const Json& array = json::requiredArray(object, key, path);
    const QString arrayPath = json::childPath(path, key);
    QStringList out;
    out.reserve(qsizetype(array.size()));
    for (std::size_t i = 0; i < array.size(); ++i)
        out.append(json::stringValue(array[i], json::indexPath(arrayPath, i)));
    return out;
}

// The path must already lead to the value itself, as nothing is appended here. A text of 70
// characters is shown as its first 64 and three dots.
void failEnum(const char* enumeration, const QString& text, const QString& path) {
    // Outside text is bounded in the message.
    const QString shown = text.size() > 64 ? text.left(64) + QStringLiteral("...") : text;
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        QStringLiteral("Cannot initialize ") + QString::fromLatin1(enumeration) +
                            QStringLiteral(" from invalid String value ") + shown);
}

QByteArray bytes(const Json& value) {
    // An indent of -1 puts everything on one line, and false leaves non-ASCII characters as UTF-8
    // instead of escapes. With the replace handler, invalid UTF-8 becomes U+FFFD where the default
    // would throw.
    const std::string out = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(out.data(), qsizetype(out.size()));
}

}  // namespace corvanel::djcoding
