#pragma once
// Subtitle and lyric text of known or unknown format (SubRip, WebVTT, LRC,
// plain lines) as timed lines, and the subtitle files lying beside a media
// file.

#include "transcription/SubtitleTrackOption.h"
#include "transcription/TimedSubtitleLine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QFuture>
#include <optional>

namespace corvanel {

class SidecarSubtitleParser {
public:
    // ---- text ----

    // The lines of a decoded subtitle file: LRC for "lrc", WebVTT rules for
    // "vtt", SubRip cues for anything else (extension in any case).
    static QList<TimedSubtitleLine> parseSubtitleFileText(const QString& text, const QString& fileExtension);
    // Text of unknown form: cues when it holds "-->", else LRC lines, else
    // plain lines spread over the duration.
    static QList<TimedSubtitleLine> parseSubtitleText(const QString& text, std::optional<double> duration);
    // LRC lines: "[m:ss[.f]]" tags, "[offset:ms]" moving every line
    // earlier; a bare tag only ends the line before it.
    static QList<TimedSubtitleLine> parseLRCLines(const QString& text);
    static QList<TimedSubtitleLine> evenlySpacedLines(const QString& text, std::optional<double> duration);
    // Blocks of trimmed, non-empty lines between lines that are empty or
    // hold only white space.
    static QList<QStringList> cueBlocks(const QString& text);
    // "start --> end [settings]" in seconds.
    static std::optional<std::pair<double, double>> parseCueTiming(const QString& line);
    // "[h:]m:s[.,fraction]" in seconds; nothing when negative or malformed.
    static std::optional<double> parseCueTimestamp(const QString& text);

    // ---- files beside the media ----

    struct SidecarFile {
        QString path;
        // As read from the name: letter case as written, "_" as "-".
        std::optional<QString> languageCode;
        bool operator==(const SidecarFile&) const = default;
    };

    static const QStringList& sidecarSubtitleExtensions();
    static const QStringList& ignoredSubtitleFileTags();

    // The readable .srt/.vtt/.lrc files of the media's folder named
    // "<media base>.<ext>" (first) or "<media base>.<tags>.<ext>" (then in
    // file-browser order). Empty for anything but a local file. Blocks.
    static QList<SidecarFile> findSidecarFiles(const QUrl& mediaURL);
    // The first tag after the media's base name whose first subtag has two or
    // three letters ("film.pt_BR" gives "pt-BR"), past tags such as "forced".
    static std::optional<QString> languageCodeFromFileName(const QString& fileBase, const QString& mediaBase);
    static std::optional<QString> decodeSubtitleData(const QByteArray& data);
    // "sidecar:<file name>".
    static QString optionID(const SidecarFile& file);
    static QList<SubtitleTrackOption> sidecarTrackOptions(const QList<SidecarFile>& files);
    // Reads, decodes and parses one file; empty on any failure. Blocks.
    static QList<TimedSubtitleLine> readSidecarLines(const SidecarFile& file);

    // The same on a thread of the pool; the futures can be co_awaited.
    static QFuture<QList<SubtitleTrackOption>> sidecarTrackOptions(QUrl mediaURL);
    static QFuture<QList<TimedSubtitleLine>> loadSidecarLines(QUrl mediaURL, QString optionID);
    // The first file, in the order of SubtitleTrackOption::availableOptions,
    // that gives any line.
    static QFuture<QList<TimedSubtitleLine>> loadPreferredSidecarLines(QUrl mediaURL, QString preference,
                                                                       QString interfaceLanguage);
    // With the stored preference and interface language (main thread).
    static QFuture<QList<TimedSubtitleLine>> loadPreferredSidecarLines(QUrl mediaURL);
    // The names of the subtitle files beside the media that give no line
    // (damaged, empty, or in no encoding that can be read), on the pool.
    static QFuture<QStringList> unreadableSidecarFiles(QUrl mediaURL);

    // Files larger than this are not subtitles and are not read.
    static constexpr qint64 kMaximumFileSize = 128LL * 1024 * 1024;
};

}  // namespace corvanel
