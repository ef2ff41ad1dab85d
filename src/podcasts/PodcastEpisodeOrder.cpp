/*
 * Reads feed duration text into seconds, orders episodes, and derives the file name and path of an
 * episode's download. Sorting uses podcastEpisodePrecedes, which looks at dates first and falls
 * back on a per-thread title collator. The path is the managed media folder plus the derived name,
 * and the name depends on the audio address and the title alone, so both must be unchanged for a
 * later call to find the same file.
 */
#include "podcasts/PodcastEpisodeOrder.h"

#include "library/AppManagedMedia.h"
#include "library/LibraryManager.h"
#include "model/MediaFormats.h"
#include "platform/text/StableHashKey.h"
#include "podcasts/PodcastFeedURL.h"

#include <QCollator>
#include <QLocale>
#include <QDir>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace corvanel {

// The count of numbers decides their weights: "12:30" is 12 * 60 + 30 = 750 and "1:02:03" is 3600
// + 120 + 3 = 3723. Pieces are not held below 60, so "90:00" is 5400. More than three numbers, or
// none, give nothing.
std::optional<double> parsePodcastDurationText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    std::vector<double> numbers;
    for (const QString& piece : trimmed.split(u':', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.trimmed().toDouble(&ok);
        // "nan", "inf" and negative pieces are no duration.
        if (ok && std::isfinite(value) && value >= 0)
            numbers.push_back(value);
        else if (ok)
            return std::nullopt;
    }
    double seconds = 0;
    if (numbers.size() == 1)
        seconds = numbers[0];
    else if (numbers.size() == 2)
        seconds = numbers[0] * 60 + numbers[1];
    else if (numbers.size() == 3)
        seconds = numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
    else
        return std::nullopt;
    // Finite pieces can still overflow once weighted: "1e308:0" multiplies 1e308 by 60 and becomes
    // infinite.
    if (!std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

namespace {

// Built once per thread on first use, so threads share no collator. Numeric mode puts "Part 2"
// before "Part 10".
const QCollator& titleCollator() {
    thread_local const QCollator collator = [] {
        // The C locale compares bytes and has no numeric mode.
        const QLocale system = QLocale::system();
        QCollator c(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

}  // namespace

// A strict ordering, as std::stable_sort requires: two episodes with equal dates, or both undated,
// are decided by title, and equal titles give false both ways.
bool podcastEpisodePrecedes(const PodcastEpisode& a, const PodcastEpisode& b) {
    if (a.pubDate && !b.pubDate)
        return true;
    if (!a.pubDate && b.pubDate)
        return false;
    if (a.pubDate && b.pubDate && *a.pubDate != *b.pubDate)
        return *a.pubDate > *b.pubDate;
    return titleCollator().compare(a.title, b.title) < 0;
}

void sortPodcastEpisodesNewestFirst(std::vector<PodcastEpisode>& episodes) {
    std::stable_sort(episodes.begin(), episodes.end(), podcastEpisodePrecedes);
}

QString podcastEpisodeFileName(const QUrl& remoteURL, const std::optional<QString>& title) {
    const QString extension = MediaFormats::supportedAudioExtension(remoteURL, std::nullopt).value_or(QStringLiteral("mp3"));
    QString base = title && !title->isEmpty() ? *title : QStringLiteral("episode");
    static const QString unsafe = QStringLiteral("/\\:?%*|\"<>");
    for (QChar& c : base) {
        // Control characters too: they have no place in a file name.
        if (unsafe.contains(c) || c.category() == QChar::Other_Control)
            c = u'-';
    }
    // A leading dot would hide the file.
    if (base.startsWith(u'.'))
        base[0] = u'-';
    // 50 characters, never splitting one the reader sees as a single letter.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, base);
    int count = 0;
    // With fewer than 50 graphemes the loop runs out and the whole title stays. An emoji made of
    // several code units counts once, so the kept text can be longer than 50 QChars.
    qsizetype cut = base.size();
    for (qsizetype at = graphemes.toNextBoundary(); at >= 0; at = graphemes.toNextBoundary()) {
        if (++count == 50) {
            cut = at;
            break;
        }
    }
    base.truncate(cut);
    // The key comes from the audio address, so episodes that share a title still get different
    // names.
    return base + u'-' + stableHashKey(absoluteString(remoteURL)) + u'.' + extension;
}

std::optional<QUrl> podcastEpisodeFileURL(const QUrl& remoteURL, const std::optional<QString>& title) {
    const QString folder = AppManagedMedia::managedMediaDirectoryPath();
    if (folder.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(QDir(folder).filePath(podcastEpisodeFileName(remoteURL, title)));
}

}  // namespace corvanel
