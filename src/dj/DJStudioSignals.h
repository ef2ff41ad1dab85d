/*
 * Holds audio magnitudes, three band levels, the beat and onset helpers and a set of viewer ids,
 * and gives them out through read-only getters. The magnitudes have the one change signal; the
 * band levels have none of their own.
 */
#pragma once

#include "stage/StageBeatImpulseStore.h"
#include "stage/StageOnsetDetector.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <optional>

namespace corvanel {

// The audio signals of the DJ's studio ambience. Main thread.
class DJStudioSignals : public QObject {
    Q_OBJECT
public:
    explicit DJStudioSignals(QObject* parent = nullptr) : QObject(parent) {}
    // Disconnecting a default-constructed connection does nothing, so this also holds when none
    // was made.
    ~DJStudioSignals() override { QObject::disconnect(cancellable_); }

    // A reference to the member itself: copy it to keep values that a later change must not touch.
    const QList<double>& magnitudes() const { return magnitudes_; }
    double bass() const { return bass_; }
    double mid() const { return mid_; }
    double treble() const { return treble_; }
    const StageBeatImpulseStore& impulses() const { return impulses_; }
    const StageOnsetDetector& detector() const { return detector_; }
    const QSet<QUuid>& viewers() const { return viewers_; }
    const std::optional<double>& lastFrameTime() const { return lastFrameTime_; }

Q_SIGNALS:
    void magnitudesChanged();

private:
    QList<double> magnitudes_;
    double bass_ = 0;
    double mid_ = 0;
    double treble_ = 0;
    StageBeatImpulseStore impulses_;
    StageOnsetDetector detector_;
    QMetaObject::Connection cancellable_;
    QSet<QUuid> viewers_;
    std::optional<double> lastFrameTime_;
};

}  // namespace corvanel
