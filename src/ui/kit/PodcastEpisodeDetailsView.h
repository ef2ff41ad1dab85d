#pragma once

#include "web/PodcastEpisodeDetails.h"

#include <QDialog>

class QLabel;

namespace corvanel {

class AsyncArtwork;

// The read-only information sheet of a podcast episode: artwork, title, the
// facts the feed gave, subtitle and summary, all as plain text.
class PodcastEpisodeDetailsView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 480;
    static constexpr int kMinimumHeight = 600;
    static constexpr int kThumbnailSide = 112;

    // `fetch` loads the remote picture (fetchRemoteArtworkData over the
    // app's session when empty).
    explicit PodcastEpisodeDetailsView(PodcastEpisodeDetails episode, PodcastArtworkLoader::Fetch fetch = {},
                                       QWidget* parent = nullptr);

    const PodcastEpisodeDetails& episode() const { return episode_; }
    AsyncArtwork* thumbnail() const { return thumbnail_; }
    PodcastArtworkLoader* loader() const { return loader_; }
    // The fact rows shown, top to bottom: (symbol, text).
    QList<QPair<QString, QString>> factRows() const;

private:
    PodcastEpisodeDetails episode_;
    PodcastArtworkLoader* loader_ = nullptr;
    AsyncArtwork* thumbnail_ = nullptr;
    QList<QPair<QString, QString>> facts_;
};

}  // namespace corvanel
