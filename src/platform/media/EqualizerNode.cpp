/*
 * Keeps the equalizer's settings behind one mutex and hands out whole copies, so that a reader
 * never sees a half-made change. Each setter writes under the lock and signals after releasing it:
 * the mutex is not recursive, and a directly connected slot that calls parameters() would
 * otherwise deadlock.
 */
#include "platform/media/EqualizerNode.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

EqualizerNode::EqualizerNode(int bandCount, QObject* parent) : QObject(parent) {
    parameters_.bands.resize(size_t(std::max(bandCount, 0)));
}

int EqualizerNode::bandCount() const {
    QMutexLocker locker(&lock_);
    return int(parameters_.bands.size());
}

EqualizerNode::Parameters EqualizerNode::parameters() const {
    QMutexLocker locker(&lock_);
    return parameters_;
}

void EqualizerNode::setBand(int index, const Band& band) {
    {
        QMutexLocker locker(&lock_);
        // An index outside the bands changes nothing and sends no signal.
        if (index < 0 || size_t(index) >= parameters_.bands.size())
            return;
        parameters_.bands[size_t(index)] = band;
    }
    Q_EMIT parametersChanged();
}

void EqualizerNode::setBandGain(int index, float gain) {
    {
        QMutexLocker locker(&lock_);
        if (index < 0 || size_t(index) >= parameters_.bands.size())
            return;
        parameters_.bands[size_t(index)].gain = gain;
    }
    Q_EMIT parametersChanged();
}

void EqualizerNode::setGlobalGain(float gain) {
    {
        QMutexLocker locker(&lock_);
        parameters_.globalGain = gain;
    }
    Q_EMIT parametersChanged();
}

void EqualizerNode::setBypass(bool bypass) {
    {
        QMutexLocker locker(&lock_);
        parameters_.bypass = bypass;
    }
    Q_EMIT parametersChanged();
}

// At 1000 Hz and 1 octave the edges are about 707.1 and 1414.2 Hz, which gives a width of about
// 707.1 Hz.
double EqualizerNode::bandwidthInHertz(double frequency, double octaves) {
    // Edges at f·2^(−b/2) and f·2^(b/2).
    return frequency * (std::pow(2.0, octaves / 2.0) - std::pow(2.0, -octaves / 2.0));
}

}  // namespace corvanel
