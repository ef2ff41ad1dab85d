#pragma once

#include "podcasts/PodcastEpisode.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace corvanel {

// Seconds from a feed's duration text ("3723", "12:30", "1:02:03"); absent
// for anything else, and for a value that is not finite or below zero.
std::optional<double> parsePodcastDurationText(const std::optional<QString>& text);

// Newest publication first, undated last, then titles in numeric-aware order.
bool podcastEpisodePrecedes(const PodcastEpisode& a, const PodcastEpisode& b);
// Stable, so fully equal episodes keep feed order.
void sortPodcastEpisodesNewestFirst(std::vector<PodcastEpisode>& episodes);

// The file name of an episode's download: a safe, shortened title, a dash, a
// stable key of the audio address and the audio extension.
QString podcastEpisodeFileName(const QUrl& remoteURL, const std::optional<QString>& title);
// Where that file lives: the app's media folder (not created here).
std::optional<QUrl> podcastEpisodeFileURL(const QUrl& remoteURL, const std::optional<QString>& title);

}  // namespace corvanel
