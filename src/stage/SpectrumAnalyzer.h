#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvanel {

class AudioEngine;
class AudioOutputTapSource;
class SerialQueue;

// The one analyzer of what the audio engine plays: 96 bar levels in 0...1,
// published on the main thread at most 30 times a second while at least one
// viewer is registered. The engine's output tap only downmixes into a
// lock-free ring; the queue "jp.co.halvorin.corvanel.spectrum" analyses what
// the output position says is playing, and animates idle bars when nothing
// has come for 0.25 s. Timers run on the monotonic Clock::shared().
class SpectrumAnalyzer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<double> magnitudes READ magnitudes NOTIFY magnitudesChanged)

public:
    static constexpr int kBinCount = 96;
    static constexpr double kInitialLevel = 0.05;
    static constexpr double kPublishInterval = 1.0 / 30.0;
    static constexpr double kPublishJitter = 0.002;
    static constexpr double kSmoothingFactor = 0.65;
    static constexpr double kDecayFactor = 0.9;
    static constexpr double kIdleInterval = 1.0 / 15.0;
    // The queue wakes once per published frame.
    static constexpr double kAnalysisInterval = kPublishInterval;

    // `engine` outlives the analyzer; its tap is the analyzer's while active.
    explicit SpectrumAnalyzer(AudioOutputTapSource* engine, QObject* parent = nullptr);
    ~SpectrumAnalyzer() override;

    // The process's analyzer, made on first use by the maker the application
    // installs (one on the shared player's audio engine); without a maker it
    // hears nothing and animates idle bars.
    static SpectrumAnalyzer& shared();
    using Maker = std::function<std::unique_ptr<SpectrumAnalyzer>()>;
    static void setSharedMaker(Maker maker);
    // Installs an analyzer as the shared one (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<SpectrumAnalyzer> analyzer);
    // Ends the analysis thread and lets go of the source while the
    // application still runs; the object stays for views that outlive it and
    // does nothing more. Its queue cannot be ended at exit, after the
    // application is gone.
    void shutDown();
    static void shutDownShared();

    const QList<double>& magnitudes() const { return magnitudes_; }

    // Main thread. A view registers its token while on screen.
    void addViewer(const QUuid& token);
    void removeViewer(const QUuid& token);
    bool isActive() const { return active_; }
    // Moves the tap to what plays now (the audio engine, or the media player
    // of videos and streams); null hears nothing and animates idle bars.
    void setSource(AudioOutputTapSource* source);
    AudioOutputTapSource* source() const { return engine_; }
    int viewerCount() const { return int(viewers_.size()); }

    // Waits until the analysis queue has done what it was handed (tests).
    void waitForQueue();
    // Whether the queue's timers run (tests).
    bool hasTimers();
    // Analyses made since creation (any thread).
    std::uint64_t analysisCount() const;
    // Whether the bars come from what plays: an analysis within the last
    // 0.25 s (else they are idle bars, or nothing plays through the tap).
    bool hearsAudio() const;

    // The merge of new bars into the shown ones: a rise at once, a fall no
    // faster than smoothing or decay allow; over the common length.
    static QList<double> mergeMagnitudes(const QList<double>& current, const QList<double>& incoming);
    // Every bar × decay, not below 0.02.
    static QList<double> decayMagnitudes(const QList<double>& current);
    // The idle bars of a phase; `jitter` gives values in −0.05…0.05.
    static QList<double> makeMockMagnitudes(double phase, const std::function<double()>& jitter);

Q_SIGNALS:
    void magnitudesChanged();

private:
    struct Worker;
    void activate();
    void deactivate();
    void merge(const QList<double>& incoming);
    void decay();

    AudioOutputTapSource* engine_;
    QList<double> magnitudes_;
    QSet<QUuid> viewers_;
    bool active_ = false;
    std::shared_ptr<Worker> worker_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace corvanel
