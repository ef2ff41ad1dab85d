/*
 * Reads JSON bytes into a tree and takes typed members out of it, throwing DecodingError with a
 * path when something does not fit. parse measures the nesting first and only then builds the
 * tree. The required readers go through required and the optional ones through member; both check
 * the parent object, and the value then gets its own type check. Readers that return a reference
 * or pointer give a view into the caller's tree, so that tree must outlive the result. Callers
 * extend the path with childPath and indexPath as they descend.
 */
#include "platform/text/JsonDecoding.h"

#include <cmath>
#include <limits>

namespace corvanel {

DecodingError::DecodingError(Kind kind, QString path, QString detail)
    : kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}

QString DecodingError::localizedDescription() const {
    QString kindText;
    switch (kind_) {
        case Kind::dataCorrupted:
            kindText = QStringLiteral("dataCorrupted");
            break;
        case Kind::keyNotFound:
            kindText = QStringLiteral("keyNotFound");
            break;
        case Kind::valueNotFound:
            kindText = QStringLiteral("valueNotFound");
            break;
        case Kind::typeMismatch:
            kindText = QStringLiteral("typeMismatch");
            break;
    }
    QString text = QStringLiteral("The data couldn't be read (") + kindText;
    // The path is empty for failures of the document as a whole, and " at " is then left out.
    if (!path_.isEmpty())
        text += QStringLiteral(" at ") + path_;
    text += QStringLiteral("): ") + detail_;
    return text;
}

const char* DecodingError::what() const noexcept {
    // The bytes are kept in a member because the returned pointer must outlive this call. It holds
    // until the next what() on this object or the object's end.
    what_ = localizedDescription().toUtf8();
    return what_.constData();
}

namespace json {
namespace {

// Being noreturn, it lets int64Value end in a call to it without a return statement.
[[noreturn]] void fail(DecodingError::Kind kind, const QString& path, const char* detail) {
    throw DecodingError(kind, path, QString::fromLatin1(detail));
}

// Nesting depth outside strings; a linear scan, so a hostile document is
// refused before any of it is built.
bool exceedsDepth(const QByteArray& bytes, int maxDepth) {
    // "[[1]]" reaches depth 2, so a limit of 2 accepts it and a limit of 1 refuses it. Mismatched
    // brackets are not noticed here; Json::parse rejects them.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The member, or null for an absent key or JSON null.
const Json* member(const Json& object, const char* key, const QString& path) {
    // On a value that is not an object, find returns end(), so without this check a parent of the
    // wrong type would pass for an absent key.
    expectObject(object, path);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key, const QString& path) {
    // An absent key and a null are told apart here, unlike in member, and both errors name the
    // path of the child, not of the parent.
    expectObject(object, path);
    const auto it = object.find(key);
    if (it == object.end())
        fail(DecodingError::Kind::keyNotFound, childPath(path, key), "no value for the key");
    if (it->is_null())
        fail(DecodingError::Kind::valueNotFound, childPath(path, key), "null where a value is required");
    return *it;
}

qint64 int64Value(const Json& value, const QString& path) {
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
    // too. This branch therefore takes signed values, and the next one checks the upper bound.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        // 9223372036854775808 is refused here; the cast below would turn it into a negative
        // number.
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            fail(DecodingError::Kind::dataCorrupted, path, "number does not fit in a 64-bit integer");
        return qint64(u);
    }
    if (value.is_number_float()) {
        // 5.0 and 1e3 are accepted as 5 and 1000, while 1.5 is refused. The range test must come
        // before the cast, because converting an out-of-range double to an integer is undefined.
        // The lower bound is inclusive, since -2^63 is itself a valid result.
        const double d = value.get<double>();
        // 2^63 is the first double above the range.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
        fail(DecodingError::Kind::dataCorrupted, path, "number is not an exact 64-bit integer");
    }
    fail(DecodingError::Kind::typeMismatch, path, "expected an integer");
}

}  // namespace

QString childPath(const QString& path, const char* key) {
    // At the top the path is empty and no dot is written: "" and "id" give "id".
    return path.isEmpty() ? QString::fromUtf8(key) : path + u'.' + QString::fromUtf8(key);
}

QString indexPath(const QString& path, std::size_t index) {
    return path + u'[' + QString::number(index) + u']';
}

Json parse(const QByteArray& bytes, int maxDepth) {
    // This has to run before Json::parse, otherwise the deep tree would already be built when the
    // limit is checked.
    if (exceedsDepth(bytes, maxDepth))
        fail(DecodingError::Kind::dataCorrupted, QString(), "nesting too deep");
    try {
        // The library's exceptions are turned into DecodingError, so callers have a single type to
        // handle for bad input.
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& e) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, QString(),
                            QStringLiteral("not valid JSON (") + QString::fromUtf8(e.what()) + u')');
    }
}

void expectObject(const Json& value, const QString& path) {
    if (!value.is_object())
        fail(DecodingError::Kind::typeMismatch, path, "expected an object");
}

void expectArray(const Json& value, const QString& path) {
    if (!value.is_array())
        fail(DecodingError::Kind::typeMismatch, path, "expected an array");
}

QString stringValue(const Json& value, const QString& path) {
    if (!value.is_string())
        fail(DecodingError::Kind::typeMismatch, path, "expected a string");
    // get_ref borrows the stored string, so the only copy made is the conversion from UTF-8.
    return QString::fromStdString(value.get_ref<const std::string&>());
}

const Json& requiredObject(const Json& object, const char* key, const QString& path) {
    const Json& value = required(object, key, path);
    expectObject(value, childPath(path, key));
    return value;
}

const Json* optionalObject(const Json& object, const char* key, const QString& path) {
    const Json* value = member(object, key, path);
    // Optional excuses an absent key or a null, nothing else: a present value of another type
    // still throws.
    if (value)
        expectObject(*value, childPath(path, key));
    return value;
}

const Json& requiredArray(const Json& object, const char* key, const QString& path) {
    const Json& value = required(object, key, path);
    expectArray(value, childPath(path, key));
    return value;
}

const Json* optionalArray(const Json& object, const char* key, const QString& path) {
    const Json* value = member(object, key, path);
    if (value)
        expectArray(*value, childPath(path, key));
    return value;
}

QString requiredString(const Json& object, const char* key, const QString& path) {
    // required takes the parent's path and adds the key itself, while stringValue reports the path
    // as given, so it needs the child's.
    return stringValue(required(object, key, path), childPath(path, key));
}

std::optional<QString> optionalString(const Json& object, const char* key, const QString& path) {
    const Json* value = member(object, key, path);
    if (!value)
        return std::nullopt;
    return stringValue(*value, childPath(path, key));
}

qint64 requiredInt64(const Json& object, const char* key, const QString& path) {
    return int64Value(required(object, key, path), childPath(path, key));
}

std::optional<qint64> optionalInt64(const Json& object, const char* key, const QString& path) {
    const Json* value = member(object, key, path);
    if (!value)
        return std::nullopt;
    // A present value must still be an exact integer; 1.5 or "3" throws and does not count as
    // absent.
    return int64Value(*value, childPath(path, key));
}

std::optional<double> optionalNumber(const Json& object, const char* key, const QString& path) {
    const Json* value = member(object, key, path);
    if (!value)
        return std::nullopt;
    // Integers pass as well as floats, so 3 reads as 3.0, and integers beyond 2^53 may be rounded
    // by the conversion.
    if (!value->is_number())
        fail(DecodingError::Kind::typeMismatch, childPath(path, key), "expected a number");
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;  // too large for a double: treated as absent
    return number;
}

}  // namespace json
}  // namespace corvanel
