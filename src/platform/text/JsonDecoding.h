#pragma once
// Strict, field-by-field reading of JSON documents from outside: a missing
// required key, a null where a value is required or a value of another JSON
// type fails with DecodingError, naming the path of the offending value.

#include <QByteArray>
#include <QString>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

namespace corvanel {

class DecodingError : public std::exception {
public:
    enum class Kind { dataCorrupted, keyNotFound, valueNotFound, typeMismatch };

    DecodingError(Kind kind, QString path, QString detail);

    Kind kind() const { return kind_; }
    // Keys and indexes from the top, such as "message.header.status_code".
    const QString& path() const { return path_; }
    QString localizedDescription() const;
    const char* what() const noexcept override;

private:
    Kind kind_;
    QString path_;
    QString detail_;
    mutable QByteArray what_;
};

namespace json {

using Json = nlohmann::ordered_json;

// Deeper documents are refused before they are built.
constexpr int kMaxDepth = 64;

// The whole of `bytes` as one JSON value (strict UTF-8, no trailing data).
// Fails with dataCorrupted.
Json parse(const QByteArray& bytes, int maxDepth = kMaxDepth);

// Readers of one member of `object` (which must be a JSON object); `path` is
// the object's own path for error messages. Optional readers give nothing for
// an absent key or null; required ones fail with keyNotFound/valueNotFound.
// Integers must be exact and fit in 64 bits; numbers must be finite.
const Json& requiredObject(const Json& object, const char* key, const QString& path);
const Json* optionalObject(const Json& object, const char* key, const QString& path);
const Json& requiredArray(const Json& object, const char* key, const QString& path);
const Json* optionalArray(const Json& object, const char* key, const QString& path);
QString requiredString(const Json& object, const char* key, const QString& path);
std::optional<QString> optionalString(const Json& object, const char* key, const QString& path);
qint64 requiredInt64(const Json& object, const char* key, const QString& path);
std::optional<qint64> optionalInt64(const Json& object, const char* key, const QString& path);
std::optional<double> optionalNumber(const Json& object, const char* key, const QString& path);

// Checks that `value` is an object, array or string; fails with typeMismatch.
void expectObject(const Json& value, const QString& path);
void expectArray(const Json& value, const QString& path);
QString stringValue(const Json& value, const QString& path);

// "a.b" from "a" and "b"; "[3]" indexes.
QString childPath(const QString& path, const char* key);
QString indexPath(const QString& path, std::size_t index);

}  // namespace json
}  // namespace corvanel
