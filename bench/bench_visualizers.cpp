// Paint cost of the circular spectrum (active, glowing), the circular
// waveform and the main window's panel in spectrum mode at 1280x800 with new
// bars every frame, against a QLabel showing a pixmap of the same size; and
// the CPU the panel and the stage host cost playing, hidden and paused.
#include "BenchSupport.h"
#include "UiBenchSupport.h"

#include "model/Track.h"
#include "playback/PlaybackStateObserver.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/FakeAudioEngine.h"
#include "support/FakePlayerControls.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RotatingAlbumCover.h"
#include "ui/stage/CircularSpectrumVisualizer.h"
#include "ui/stage/CircularWaveformVisualizer.h"
#include "ui/stage/StageVisualizerView.h"
#include "ui/stage/VisualizerView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>

using namespace corvanel;
using bench::cpuPercentOver;
using bench::labelMedianMs;
using bench::paintMedianMs;

namespace {

// Measures a plain label once at 1280 x 800 and divides the paint times of the ring, the waveform
// and the panel by it. These bars, between 0.05 and 0.95 and shifted from frame to frame, stand in
// for analysed sound. The panel parts share one fake player, one publisher and one analyzer, and a
// playback state is published before the panels that should start in it are built. The CPU parts
// come last: playing and hidden are given as the extra over a run without a panel, paused as it
// is.
QList<double> bars(int frame, int count = 96) {
    QList<double> v;
    v.reserve(count);
    for (int i = 0; i < count; ++i)
        v.append(0.5 + 0.45 * std::sin(frame * 0.37 + i * 0.21));
    return v;
}

// Takes the stage's frames without drawing them, so that the stage view's own work is what gets
// measured.
class CountingHost final : public StageSceneHost {
public:
    int frames = 0;
    void show(const StageSceneHostInput&) override { ++frames; }
    void clear() override {}
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::TempHome home;
    const QSize size(1280, 800);
    const double label = labelMedianMs(size);

    {
        CircularSpectrumVisualizer ring;
        ring.resize(size);
        ring.setActive(true);
        ring.show();
        const double ms = paintMedianMs(ring, [&](int i) { ring.setMagnitudes(bars(i)); });
        bench::report("viz.spectrum.ms", ms);
        bench::report("viz.spectrum.ratio", ms / label);
    }
    {
        CircularWaveformVisualizer wave;
        wave.resize(size);
        wave.show();
        const double ms = paintMedianMs(wave, [&](int i) {
            wave.setMagnitudes(bars(i));
            // Makes the new shape ready before the paint; otherwise a paint could show the bars of
            // an earlier frame.
            wave.waitForBuilds();
        });
        bench::report("viz.waveform.ms", ms);
        bench::report("viz.waveform.ratio", ms / label);
    }
    test::FakePlayerControls player;
    player.track = std::make_shared<Track>();
    player.track->setId(QUuid::createUuid());
    player.track->setArtworkData(bench::makeTexturedCover(3, 600, 200, 80, 90, Qt::darkCyan));
    PlaybackViewStatePublisher publisher;
    auto publish = [&](bool playing) {
        PlaybackViewState value = PlaybackViewState::initial();
        value.isPlaying = playing;
        value.status = playing ? PlaybackState::playing() : PlaybackState::paused();
        // The builder stays with the publisher after this call returns, so it holds its own copy
        // of the value; a reference to the local would dangle.
        publisher.setBuilder([value] { return value; });
        publisher.publish();
    };
    test::FakeAudioEngine engine;
    // The analyzer keeps to an engine declared before it, which therefore outlives it.
    SpectrumAnalyzer analyzer(&engine);
    publish(true);
    {
        VisualizerView panel(player, new PlaybackStateObserver(&publisher), &analyzer);
        // The overhang is taken off on both sides, so that the panel together with it matches the
        // label's size. An overhang of 40, for example, would leave 1200 x 720.
        panel.setPanelSize(size - QSize(2 * VisualizerView::kOverhang, 2 * VisualizerView::kOverhang));
        panel.setMode(VisualizerMode::spectrum);
        panel.show();
        // Without the wait, the first paints could be timed with no cover in the middle.
        bench::waitFor([&] { return panel.cover()->hasCover(); });
        const double ms = paintMedianMs(panel, [&](int i) { panel.spectrum()->setMagnitudes(bars(i)); });
        bench::report("viz.panel.ms", ms);
        bench::report("viz.panel.ratio", ms / label);
    }

    // CPU at the main view's size: bars arriving 30 times a second, as the
    // analyzer publishes them, against the same run without the panel.
    {
        QTimer feed;
        QList<double> current = bars(0);
        int frame = 0;
        // Computing the bars costs CPU too. It runs during the base measurement as well, so the
        // subtraction removes it.
        QObject::connect(&feed, &QTimer::timeout, [&] { current = bars(++frame); });
        feed.start(33);
        const double base = cpuPercentOver(10.0);
        VisualizerView panel(player, new PlaybackStateObserver(&publisher), nullptr);
        panel.setPanelSize(QSize(120, 100));
        panel.setMode(VisualizerMode::spectrum);
        // Qt calls slots in the order they were connected, so the bars are renewed first and the
        // panel gets those of the same tick. With the panel as context, the connection ends when
        // the panel does.
        QObject::connect(&feed, &QTimer::timeout, &panel, [&] { panel.spectrum()->setMagnitudes(current); });
        panel.show();
        const double playing = cpuPercentOver(10.0);
        // 4.0 % with the panel and 0.5 % without give 3.5. Noise can push a small difference below
        // zero.
        bench::report("viz.cpu.playing_extra_pct", playing - base);
        // The feed goes on and the state stays playing, so the hidden panel is still handed bars;
        // what remains is the cost of taking them.
        panel.hide();
        const double hidden = cpuPercentOver(10.0);
        bench::report("viz.cpu.hidden_extra_pct", hidden - base);
        feed.stop();
    }
    // Paused: the panel and the stage host shown, nothing runs.
    {
        // Published before the panel exists, so its observer finds the paused state from the
        // start.
        publish(false);
        VisualizerView panel(player, new PlaybackStateObserver(&publisher), &analyzer);
        panel.setPanelSize(QSize(120, 100));
        panel.setMode(VisualizerMode::spectrum);
        panel.show();
        // Declared before the stage view, which holds a pointer to it and is destroyed first.
        CountingHost host;
        StageVisualizerInputs inputs;
        inputs.currentTrack = [&] { return player.track; };
        inputs.isPlaying = [] { return false; };
        // A fixed time, in keeping with isPlaying: the stage sees no progress that would call for
        // a new frame.
        inputs.playbackTime = [] { return 12.0; };
        inputs.analyzer = &analyzer;
        StageVisualizerView stage(inputs, &host);
        stage.resize(640, 360);
        stage.show();
        QElapsedTimer settle;  // the first frames settle
        settle.start();
        // processEvents returns at once when nothing is pending, so this loop keeps a core busy;
        // it has to end before the CPU measurement starts.
        while (settle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Both counts are taken after settling and compared after the same ten seconds as the CPU
        // figure, so a paint or tick in that time shows up as a number above 0.
        const int paints = panel.spectrum()->paintCount();
        const int ticks = stage.framesBuilt();
        bench::report("viz.cpu.paused_pct", cpuPercentOver(10.0));
        bench::report("viz.paints_paused", panel.spectrum()->paintCount() - paints);
        bench::report("stage.ticks_paused", stage.framesBuilt() - ticks);
    }
    return 0;
}
