#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

// One playable stream of an extended M3U playlist.
struct M3UPlaylistEntry {
    QString identifier;  // "tvg-id", else the absolute media address
    QString name;        // never empty: title, else "tvg-name", else the host
    std::optional<QString> groupTitle;  // entries of one group share the text
    // "tvg-logo" as written. Read as an address only where it is used: most
    // lists' logos are never shown, and reading one costs more than the rest
    // of its entry.
    std::optional<QString> logoAddress;
    QUrl mediaURL;  // http or https
    std::optional<QString> userAgent;
    std::optional<QString> referrer;
    // The logo's address; none when "tvg-logo" is absent or no address.
    std::optional<QUrl> logoURL() const;
    bool operator==(const M3UPlaylistEntry&) const = default;
};

// A media line the player cannot use.
struct M3UPlaylistDiagnostic {
    enum class Kind { unsupportedScheme, unsupportedFormat };
    int line = 0;  // from 1
    Kind kind = Kind::unsupportedScheme;
    QString value;  // the scheme ("" when none) or the format ("mpd")
    bool operator==(const M3UPlaylistDiagnostic&) const = default;
};

class M3UPlaylistParseError : public std::exception {
public:
    enum class Code { invalidEncoding, missingHeader };
    explicit M3UPlaylistParseError(Code code) : code_(code) {}
    Code code() const { return code_; }
    const char* what() const noexcept override { return "M3UPlaylistParser.ParseError"; }

private:
    Code code_;
};

// Reads the bytes of an extended M3U playlist: UTF-8, or UTF-16 with a
// byte-order mark; NUL and other control characters are never part of a
// value. The header may carry attributes after a blank. Relative media lines
// resolve against `baseURL`. Pure; any thread.
class M3UPlaylistParser {
public:
    using Result = std::pair<std::vector<M3UPlaylistEntry>, std::vector<M3UPlaylistDiagnostic>>;
    // Throws M3UPlaylistParseError.
    static Result parse(const QByteArray& data, const QUrl& baseURL);

    static std::optional<qsizetype> firstUnquotedCommaIndex(QStringView line);
    static QHash<QString, QString> parseAttributes(QStringView text);
};

}  // namespace corvanel
