#pragma once

#include <QMutex>
#include <QObject>
#include <vector>

namespace corvanel {

// A parametric equalizer's settings: bands, a global gain and a bypass flag.
// The owner changes them on the main thread; engines read snapshots from any
// thread and apply them to their processing. parametersChanged() is sent on
// the main thread after every change.
class EqualizerNode : public QObject {
    Q_OBJECT
public:
    struct Band {
        float frequency = 1000.0f;  // Hz
        float bandwidth = 1.0f;     // octaves
        float gain = 0.0f;          // dB
        bool bypass = false;
    };
    struct Parameters {
        std::vector<Band> bands;
        float globalGain = 0.0f;  // dB
        bool bypass = false;
    };

    explicit EqualizerNode(int bandCount, QObject* parent = nullptr);

    int bandCount() const;
    Parameters parameters() const;
    void setBand(int index, const Band& band);
    void setBandGain(int index, float gain);
    void setGlobalGain(float gain);
    void setBypass(bool bypass);

    // The engine the node is lent to, if any (identity only).
    const void* engine() const { return engine_; }
    void setEngine(const void* engine) { engine_ = engine; }

    // Width of a band in Hz for a bandwidth in octaves around `frequency`.
    static double bandwidthInHertz(double frequency, double octaves);

Q_SIGNALS:
    void parametersChanged();

private:
    mutable QMutex lock_;
    Parameters parameters_;
    const void* engine_ = nullptr;
};

}  // namespace corvanel
