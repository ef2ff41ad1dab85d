#pragma once

#include "model/Track.h"
#include "playback/PlaybackStateObserver.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/FakeAudioEngine.h"
#include "support/FakePlayerControls.h"
#include "ui/stage/VisualizerView.h"

#include <QWidget>
#include <memory>

namespace corvanel::test {

// The spectrum visualizer of a track that plays, in a window of its own
// (not yet shown), for the tests that watch the ring and the cover draw.
struct PlayingVisualizer {
    PlayingVisualizer(std::shared_ptr<Track> track, const QRect& windowGeometry, const QSize& panel,
                      const QPoint& at) {
        player.track = std::move(track);
        PlaybackViewState playing = PlaybackViewState::initial();
        playing.isPlaying = true;
        playing.status = PlaybackState::playing();
        publisher.setBuilder([playing] { return playing; });
        window.setGeometry(windowGeometry);
        view = new VisualizerView(player, new PlaybackStateObserver(&publisher), &analyzer, {}, &window);
        view->setPanelSize(panel);
        view->move(at);
        view->setMode(VisualizerMode::spectrum);
        publisher.publish();
    }

    FakePlayerControls player;
    PlaybackViewStatePublisher publisher;
    FakeAudioEngine engine;
    SpectrumAnalyzer analyzer{&engine};
    QWidget window;
    VisualizerView* view = nullptr;
};

}  // namespace corvanel::test
