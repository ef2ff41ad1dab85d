#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace corvanel {

// One playable item of a feed as read from its RSS document. Optional texts
// are absent or non-empty and trimmed.
struct PodcastEpisode {
    QString title;
    QString audioURL;  // the deciding enclosure's url, as written
    std::optional<QString> durationText;
    std::optional<QString> pubDateText;
    std::optional<QDateTime> pubDate;  // UTC
    std::optional<QString> guid;
    std::optional<QString> author;
    std::optional<QString> subtitle;
    std::optional<QString> summary;
    std::optional<QString> imageURL;
    std::optional<QString> explicit_;
    std::optional<QString> episodeType;
    std::optional<QString> keywords;

    bool operator==(const PodcastEpisode&) const = default;
};

// A parsed feed: the show's title and artwork and its playable episodes in
// document order.
struct PodcastChannel {
    std::optional<QString> title;
    std::optional<QString> imageURL;
    std::vector<PodcastEpisode> episodes;
    // The document broke off or was damaged before its end: `episodes` are
    // those read before the break.
    bool isCut = false;

    bool operator==(const PodcastChannel&) const = default;
};

}  // namespace corvanel
