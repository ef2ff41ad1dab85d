#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class QUrl;

namespace corvanel {

// Which files the program treats as playable media, by lower-case extension
// (without the dot) and by the MIME type a server reported. The tables are
// built once and may be read from any thread.
class MediaFormats {
public:
    static const QSet<QString>& supportedAudioExtensions();
    static const QSet<QString>& supportedVideoExtensions();
    // Audio and video together ("mp4" is in both).
    static const QSet<QString>& supportedMediaExtensions();
    static const QSet<QString>& losslessAudioExtensions();
    // MIME type -> audio extension; every extension is a supported audio one.
    static const QHash<QString, QString>& audioMIMETypeExtensions();
    // Types that say nothing about the content: the extension decides.
    static const QSet<QString>& octetStreamMIMETypes();
    // Types that mark a document rather than audio.
    static const QSet<QString>& nonAudioApplicationMIMETypes();

    // The bare, lower-case type of a Content-Type value; nothing when empty.
    static std::optional<QString> normalizedMIMEType(const std::optional<QString>& mimeType);
    // Whether a local or remote file is playable audio, given its reported type.
    static bool isSupportedAudioFile(const QUrl& url, const std::optional<QString>& mimeType);
    // The audio extension to give such a file (for instance a downloaded episode).
    static std::optional<QString> supportedAudioExtension(const QUrl& url, const std::optional<QString>& mimeType);
    // The lower-case extension of the URL's path ("" when it has none).
    static QString pathExtension(const QUrl& url);
    // MIME type names for the import file dialog, one per format, in the
    // order of the sorted media extensions.
    static QStringList importableContentTypes();
};

// An http or https address (any letter case) that names a supported audio
// file by its extension or has no extension at all: a stream to play remotely.
bool isRemoteStreamURL(const QUrl& url);

}  // namespace corvanel
