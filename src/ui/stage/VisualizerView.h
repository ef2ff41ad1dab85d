#pragma once

#include "stage/VisualizerMode.h"
#include "web/PodcastEpisodeDetails.h"

#include <QByteArray>
#include <QColor>
#include <QWidget>
#include <optional>

class QMenu;

namespace corvanel {

class PlayerControlsModel;
class PlaybackStateObserver;
class SpectrumAnalyzer;
class VenetianBlindTransition;
class RotatingAlbumCover;
class CircularSpectrumVisualizer;
class VisualizerShadow;
class VisualizerSpectrumFeed;
class Track;

// The main window's visual panel: the cover with a venetian-blind change in
// album-art mode, or the circular spectrum around an 85 px turning cover in
// spectrum mode, behind both a soft shadow in the colour of the cover's edge.
// The widget reaches `kOverhang` beyond the panel on every side (the ring and
// the shadow draw there) and lets clicks through; the owner places it over
// the panel's slot and offers `modeMenu()`. It is a viewer of the analyzer
// only while shown, playing and in spectrum mode (the spectrum feed); the
// shadow is its own part.
class VisualizerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOverhang = 16;
    static constexpr int kCoverSize = 85;

    // `observer` is taken over; `analyzer` outlives the view; `fetch` loads a
    // podcast episode's remote artwork (none: nothing is loaded).
    VisualizerView(PlayerControlsModel& player, PlaybackStateObserver* observer, SpectrumAnalyzer* analyzer,
                   PodcastArtworkLoader::Fetch fetch = {}, QWidget* parent = nullptr);
    ~VisualizerView() override;

    // The panel's size; the widget is this plus the overhang on every side.
    void setPanelSize(const QSize& size);
    QRect panelRect() const;

    VisualizerMode mode() const { return mode_; }
    void setMode(VisualizerMode mode);
    // One checkable action per mode; choosing one emits modeRequested.
    QMenu* modeMenu(QWidget* parent);
    static QString modeLabel(VisualizerMode mode);
    static QString modeSymbol(VisualizerMode mode);

    std::optional<QByteArray> currentArtworkData() const;
    VisualizerSpectrumFeed& spectrumFeed() const { return *feed_; }
    VisualizerShadow& shadow() const { return *shadow_; }
    VenetianBlindTransition* artwork() const { return artwork_; }
    CircularSpectrumVisualizer* spectrum() const { return spectrum_; }
    RotatingAlbumCover* cover() const { return cover_; }
    bool showsPlaceholderSymbol() const;

Q_SIGNALS:
    void modeRequested(corvanel::VisualizerMode mode);
    // The shadow colour for the current artwork is known (tests).
    void shadowColorResolved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void trackChanged();
    void applyMode();
    void loadPodcastArtwork();
    void applyArtwork();

    PlayerControlsModel& player_;
    PlaybackStateObserver* observer_;
    PodcastArtworkLoader* podcastLoader_;
    std::optional<PodcastArtworkIdentity> podcastIdentity_;
    VisualizerMode mode_ = VisualizerMode::spectrum;
    QSize panelSize_{120, 100};
    VenetianBlindTransition* artwork_ = nullptr;
    QWidget* placeholder_ = nullptr;
    CircularSpectrumVisualizer* spectrum_ = nullptr;
    RotatingAlbumCover* cover_ = nullptr;
    std::shared_ptr<Track> track_;
    VisualizerShadow* shadow_ = nullptr;
    VisualizerSpectrumFeed* feed_ = nullptr;
};

}  // namespace corvanel
