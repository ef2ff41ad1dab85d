// Paint cost of the venetian-blind cover change at 1280 x 800 half way
// through its strips, against a QLabel showing a pixmap of the same size
// (ui.paint.blind.ms, .ratio). Its own program: the transition's header and
// the player's both define the track change direction.
#include "BenchSupport.h"
#include "UiBenchSupport.h"

#include "ui/kit/VenetianBlindTransition.h"

#include <QApplication>
#include <QUuid>

using namespace corvanel;
using bench::labelMedianMs;
using bench::paintMedianMs;
using bench::SteppedClock;
using bench::waitFor;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::TempHome home;
    const QByteArray coverA = bench::makeTexturedCover(1, 3000, 400, 300, 90, Qt::darkBlue);
    const QByteArray coverB = bench::makeTexturedCover(2, 3000, 400, 300, 90, Qt::darkRed);
    {
        SteppedClock clock;
        Clock::setShared(&clock);
        // The blind at 1280 x 800, half way through its strips.
        VenetianBlindTransition blind(VenetianBlindConfig{12, 0.03, 0.3, 0.15}, {Qt::darkGray, Qt::black});
        blind.resize(1280, 800);
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        blind.setTrack(coverA, a, TrackChangeDirection::next);
        blind.show();
        waitFor([&] { return blind.state().displayedImage().has_value(); });
        blind.setTrack(coverB, b, TrackChangeDirection::next);
        waitFor([&] { return blind.state().pendingImage().has_value(); });
        const double start = clock.monotonicSeconds() + 0.16;
        clock.set(start);  // the debounce ends: the strips start fading
        const double blindMs = paintMedianMs(blind, [&](int i) { clock.set(start + 0.15 + (i % 10) * 0.001); });
        const double blindLabel = labelMedianMs(QSize(1280, 800));
        bench::report("ui.paint.blind.ms", blindMs);
        bench::report("ui.paint.blind.ratio", blindMs / blindLabel);
        Clock::setShared(nullptr);
    }
    return 0;
}
