#pragma once

#include "stage/WaveformConfiguration.h"
#include "ui/kit/FrameTicker.h"
#include "ui/stage/StageBackdrop.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>
#include <memory>

namespace corvanel {

class SerialQueue;

// One smooth closed line around the centre: each magnitude pushes the ring
// out at its angle; a radial gradient colours it and it glows with the mean
// level. The ring's radii are computed on the queue
// "jp.co.halvorin.corvanel.waveform" and applied on the main thread in the
// order they were asked for; each change eases out over 0.1 s.
class CircularWaveformVisualizer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kAnimationDuration = 0.1;

    explicit CircularWaveformVisualizer(QWidget* parent = nullptr);
    ~CircularWaveformVisualizer() override;

    void setConfiguration(const WaveformConfiguration& configuration);
    const WaveformConfiguration& configuration() const { return configuration_; }
    // Schedules a ring build; empty magnitudes or a box without area keep the line.
    void setMagnitudes(const QList<double>& magnitudes);

    // What is shown (tests): the radii now, the centre, the glow.
    const QList<double>& shownRadii() const { return shown_; }
    const QList<double>& targetRadii() const { return target_; }
    QPointF ringCenter() const { return center_; }
    double shadowRadius() const { return 6 + 8 * mean_; }
    double shadowOpacity() const { return 0.4 + 0.4 * mean_; }
    int appliedCount() const { return applied_; }
    // Waits for the builds asked for so far and applies them (tests).
    void waitForBuilds();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Build;
    void scheduleBuild();
    void apply(std::uint64_t generation, const QList<double>& radii, const QPointF& center, double mean);

    WaveformConfiguration configuration_;
    QList<double> magnitudes_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<int> alive_;
    std::uint64_t requested_ = 0;
    std::uint64_t appliedGeneration_ = 0;
    QList<double> from_, target_, shown_;
    QPointF center_;
    double mean_ = 0;
    int applied_ = 0;
    // The line's radial gradient in device pixels, rendered once per size,
    // centre and colours; the line takes its colours from it pixel by pixel.
    QImage lineFill_;
    QPointF lineFillCenter_;
    QList<QColor> lineFillColors_;
    StageBackdrop glow_;
    FrameAnimation animation_;
};

}  // namespace corvanel
