#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvanel {

// File names are bytes on Linux; paths here are text in the locale's
// encoding. A name whose bytes are not valid in that encoding (a Latin-1
// "café" under a UTF-8 locale) has no text that leads back to the file:
// its bad bytes decode to U+FFFD and every open of the decoded path fails.
class FileNames {
public:
    // The name's bytes come back from its text.
    static bool isFaithful(const QByteArray& rawName);
    // The same, for a name already decoded.
    static bool isFaithful(const QByteArray& rawName, const QString& decoded);
    // The name as a person can read it: the valid parts as text, each byte
    // that is not as "\xE9".
    static QString readable(const QByteArray& rawName);
    // The bytes of a local file URL's path as it was written (percent-encoded
    // bytes kept as they are); nothing for another URL.
    static std::optional<QByteArray> rawLocalPath(const QUrl& url);
};

}  // namespace corvanel
