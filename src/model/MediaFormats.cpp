/*
 * Decides from a URL's extension and a reported MIME type whether a file counts as playable audio,
 * and which extension it should carry. The fixed tables are function-local statics, built on first
 * use and then only read. Extensions and types are brought to lower case by pathExtension and
 * normalizedMIMEType before a lookup, so new table entries must be lower-case too. The reported
 * type can overrule the extension in isSupportedAudioFile, while supportedAudioExtension asks the
 * extension first.
 */
#include "model/MediaFormats.h"

#include "platform/net/WebURL.h"

#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>

namespace corvanel {
namespace {

QSet<QString> setOf(std::initializer_list<const char*> items) {
    QSet<QString> set;
    for (const char* item : items)
        set.insert(QString::fromLatin1(item));
    return set;
}

}  // namespace

const QSet<QString>& MediaFormats::supportedAudioExtensions() {
    static const QSet<QString> set =
        setOf({"mp3", "m4a", "mp4", "m4b", "aac", "wav", "alac", "flac", "caf", "aiff", "aif"});
    return set;
}

const QSet<QString>& MediaFormats::supportedVideoExtensions() {
    static const QSet<QString> set = setOf({"mp4", "m4v", "mov"});
    return set;
}

// The union drops the shared "mp4": 11 audio and 3 video extensions give 13.
const QSet<QString>& MediaFormats::supportedMediaExtensions() {
    static const QSet<QString> set = supportedAudioExtensions() | supportedVideoExtensions();
    return set;
}

// Judged by extension alone, so an "m4a" does not count, whatever codec it holds.
const QSet<QString>& MediaFormats::losslessAudioExtensions() {
    static const QSet<QString> set = setOf({"alac", "flac", "wav", "caf", "aiff", "aif"});
    return set;
}

const QHash<QString, QString>& MediaFormats::audioMIMETypeExtensions() {
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"audio/aac", "aac"},   {"audio/aiff", "aiff"}, {"audio/x-aiff", "aiff"}, {"audio/caf", "caf"},
            {"audio/x-caf", "caf"}, {"audio/flac", "flac"}, {"audio/x-flac", "flac"}, {"audio/mp4", "m4a"},
            {"audio/m4a", "m4a"},   {"audio/x-m4a", "m4a"}, {"audio/m4b", "m4b"},     {"audio/x-m4b", "m4b"},
            {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},   {"audio/wav", "wav"},     {"audio/wave", "wav"},
            {"audio/x-wav", "wav"},
        };
        // Several spellings share one extension: "audio/wav", "audio/wave" and "audio/x-wav" all
        // give "wav".
        QHash<QString, QString> t;
        for (const auto& [type, ext] : rows)
            t.insert(QString::fromLatin1(type), QString::fromLatin1(ext));
        return t;
    }();
    return table;
}

const QSet<QString>& MediaFormats::octetStreamMIMETypes() {
    static const QSet<QString> set = setOf({"application/octet-stream", "binary/octet-stream"});
    return set;
}

const QSet<QString>& MediaFormats::nonAudioApplicationMIMETypes() {
    static const QSet<QString> set =
        setOf({"application/json", "application/xml", "application/rss+xml", "application/xhtml+xml"});
    return set;
}

std::optional<QString> MediaFormats::normalizedMIMEType(const std::optional<QString>& mimeType) {
    if (!mimeType)
        return std::nullopt;
    // Only the part before the first ";" matters; empty parts are dropped first.
    const QStringList parts = mimeType->split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    // " Audio/MPEG ; charset=x" becomes "audio/mpeg".
    return parts.first().trimmed().toLower();
}

QString MediaFormats::pathExtension(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
    // A trailing slash would leave an empty name: "/a/Song.MP3/" is cut to "/a/Song.MP3" and gives
    // "mp3". The root "/" stays as it is.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 marks a hidden file, not an extension: ".mp3" gives "", "a.tar.gz" gives
    // "gz".
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

bool MediaFormats::isSupportedAudioFile(const QUrl& url, const std::optional<QString>& mimeType) {
    const bool byExtension = supportedAudioExtensions().contains(pathExtension(url));
    const std::optional<QString> type = normalizedMIMEType(mimeType);
    if (!type)
        return byExtension;
    // A known audio type beats the extension: "audio/mpeg" accepts even "file.txt".
    const auto known = audioMIMETypeExtensions().constFind(*type);
    if (known != audioMIMETypeExtensions().constEnd())
        return supportedAudioExtensions().contains(*known);
    if (octetStreamMIMETypes().contains(*type))
        return byExtension;
    // A web page served under "song.mp3" as "text/html" is refused here. "video/mp4" is refused as
    // well, although "mp4" is an audio extension.
    if (type->startsWith(QLatin1String("text/")) || type->startsWith(QLatin1String("image/")) ||
        type->startsWith(QLatin1String("video/")))
        return false;
    if (nonAudioApplicationMIMETypes().contains(*type))
        return false;
    // Types found in no table leave the choice to the extension: "audio/ogg" passes with "a.mp3"
    // but not with "a.ogg".
    return byExtension;
}

std::optional<QString> MediaFormats::supportedAudioExtension(const QUrl& url, const std::optional<QString>& mimeType) {
    // The URL's own extension is kept when supported, so "a.mp4" sent as "audio/mp4" stays "mp4",
    // not "m4a". The type only helps otherwise: "/download" with "audio/mpeg" gives "mp3". Nothing
    // is refused because of its type here; that is the part of isSupportedAudioFile.
    const QString ext = pathExtension(url);
    if (supportedAudioExtensions().contains(ext))
        return ext;
    if (const std::optional<QString> type = normalizedMIMEType(mimeType)) {
        const auto known = audioMIMETypeExtensions().constFind(*type);
        if (known != audioMIMETypeExtensions().constEnd())
            return *known;
    }
    return std::nullopt;
}

QStringList MediaFormats::importableContentTypes() {
    QStringList extensions = supportedMediaExtensions().values();
    // A QSet has no fixed order; sorting keeps the result the same from run to run.
    std::sort(extensions.begin(), extensions.end());
    const QMimeDatabase db;
    QStringList types;
    for (const QString& ext : extensions) {
        // Matches by name only, so "file.mp3" need not exist.
        const QMimeType type = db.mimeTypeForFile(QStringLiteral("file.") + ext, QMimeDatabase::MatchExtension);
        // The fallback type means the database knows nothing of the extension.
        if (!type.isValid() || type.isDefault() || !type.inherits(QStringLiteral("application/octet-stream")))
            continue;
        // Extensions such as "aif" and "aiff" can share one type, which is listed once.
        if (!types.contains(type.name()))
            types << type.name();
    }
    return types;
}

bool isRemoteStreamURL(const QUrl& url) {
    if (!hasWebScheme(url))
        return false;
    const QString extension = MediaFormats::pathExtension(url);
    return extension.isEmpty() || MediaFormats::supportedAudioExtensions().contains(extension);
}

}  // namespace corvanel
