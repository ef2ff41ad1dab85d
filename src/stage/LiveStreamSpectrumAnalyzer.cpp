/*
 * Connects an engine's audio capture to a spectrum and a PCM handler. Captured buffers go into two
 * mailboxes on the capture side; a timer on the serial queue then runs Worker::tick(), which
 * drains the speech chunks, reads the latest window and publishes bars for magnitudes() to copy.
 * The mailboxes and the worker are shared, so capture handlers and queued blocks can outlive a
 * call. attach() begins with detach(), which also drops the PCM handler, so a handler has to be
 * set after attaching.
 */
#include "stage/LiveStreamSpectrumAnalyzer.h"

#include "platform/dispatch/RepeatingClockTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/MediaPlayerEngine.h"
#include "stage/LiveStreamPCMChunkMailbox.h"
#include "stage/LiveStreamPCMMailbox.h"
#include "stage/LiveStreamSpectrumProcessor.h"

#include <algorithm>
#include <atomic>

namespace corvanel {

// State used by the queue's blocks. They hold it by shared pointer and never refer to the analyzer
// itself.
struct LiveStreamSpectrumAnalyzer::Worker {
    std::shared_ptr<LiveStreamPCMMailbox> mailbox;
    std::shared_ptr<LiveStreamPCMChunkMailbox> speech;
    std::unique_ptr<LiveStreamSpectrumProcessor> processor;
    FailureHandler failureHandler;
    QUuid id;
    RepeatingClockTimer timer;
    // Raised on the streaming thread when a buffer could not be read.
    std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex lock;  // guards the fields below
    PCMHandler handler;
    bool spectrumEnabled = true;
    std::vector<double> magnitudes;
    int lastSequence = 0;  // queue only
    bool attached = false;  // queue only

    // Failure comes first, then speech, then spectrum. Turning the spectrum off does not stop PCM
    // delivery, and without a new window the last bars stay as they are.
    void tick() {
        if (!attached)
            return;
        // Reported once a tick, with nothing delivered in it, until the
        // owner detaches.
        if (failed->exchange(false)) {
            if (failureHandler)
                failureHandler(id);
            return;
        }
        // Copied so that the handler runs without the lock; it could otherwise deadlock by calling
        // setPCMHandler() or magnitudes(), which take the same non-recursive mutex.
        PCMHandler h;
        bool enabled;
        {
            std::lock_guard guard(lock);
            h = handler;
            enabled = spectrumEnabled;
        }
        if (h)
            speech->drain([&h](LiveStreamPCMChunkMailbox::Chunk&& chunk) {
                h(StreamingAudioPCMChunk{std::move(chunk.samples), chunk.sampleRate});
            });
        if (!enabled)
            return;
        const auto window = mailbox->readIfNewer(lastSequence);
        if (!window)
            return;
        lastSequence = window->sequence;
        // Computed outside the lock, so that readers of magnitudes() wait only for the merge.
        std::vector<double> bars = processor->computeMagnitudes(window->samples);
        std::lock_guard guard(lock);
        // After a clear the sizes differ and the new bars are taken as they are; otherwise they
        // are smoothed against the previous ones.
        magnitudes = magnitudes.size() != bars.size() ? std::move(bars)
                                                      : LiveStreamSpectrumProcessor::mergeMagnitudes(magnitudes, bars);
    }
};

LiveStreamSpectrumAnalyzer::LiveStreamSpectrumAnalyzer(QUuid id, int sampleCount, int binCount,
                                                       FailureHandler failureHandler, QObject* parent)
    : QObject(parent),
      id_(id),
      mailbox_(std::make_shared<LiveStreamPCMMailbox>(std::max(sampleCount, 64))),
      speech_(std::make_shared<LiveStreamPCMChunkMailbox>()),
      worker_(std::make_shared<Worker>()),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("jp.co.halvorin.corvanel.live-stream-spectrum"))) {
    worker_->mailbox = mailbox_;
    worker_->speech = speech_;
    // The same minimum of 64 as the mailbox. The processor also rounds up to an even count, so 65
    // becomes 66 there and its resampling makes up the difference.
    worker_->processor = std::make_unique<LiveStreamSpectrumProcessor>(std::max(sampleCount, 64), binCount);
    worker_->failureHandler = std::move(failureHandler);
    worker_->id = id;
}

LiveStreamSpectrumAnalyzer::~LiveStreamSpectrumAnalyzer() {
    // Must run before the queue goes, because it stops the timer on that queue.
    detach();
    queue_.reset();
}

bool LiveStreamSpectrumAnalyzer::attach(MediaPlayerEngine& engine) {
    detach();
    // The handler holds the mailboxes, not the analyzer: a buffer in flight
    // while the analyzer goes away still writes into live memory.
    std::shared_ptr<LiveStreamPCMMailbox> window = mailbox_;
    std::shared_ptr<LiveStreamPCMChunkMailbox> speech = speech_;
    std::shared_ptr<std::atomic<bool>> failed = worker_->failed;
    const bool installed = engine.setAudioCapture(
        [window, speech](const CapturedAudioBuffer& buffer) {
            window->write(buffer);
            speech->write(buffer);
        },
        [failed] { failed->store(true, std::memory_order_release); });
    if (!installed)
        return false;
    engine_ = &engine;
    auto worker = worker_;
    QObject* context = queue_->context();
    // Set on the queue because `attached` and the timer belong to it.
    queue_->async([worker, context] {
        worker->attached = true;
        // The worker owns the timer, so a shared pointer in the callback would form a cycle and
        // keep the worker alive; the weak one lets it go.
        worker->timer.start(1.0 / 60, context, [weak = std::weak_ptr<Worker>(worker)] {
            if (auto w = weak.lock())
                w->tick();
        });
    });
    return true;
}

void LiveStreamSpectrumAnalyzer::detach() {
    if (engine_) {
        // Removed before the worker is reset, since a handler still installed could raise `failed`
        // again afterwards.
        engine_->setAudioCapture({});
        engine_ = nullptr;
    }
    auto worker = worker_;
    // Waits for the queue, so no tick is under way when the bars are cleared below; one still
    // running could write them back.
    if (queue_)
        queue_->sync([worker] {
            worker->timer.stop();
            worker->attached = false;
            worker->lastSequence = 0;
            worker->failed->store(false);
        });
    {
        std::lock_guard guard(worker_->lock);
        worker_->magnitudes.clear();
    }
    setPCMHandler({});
}

void LiveStreamSpectrumAnalyzer::setPCMHandler(PCMHandler handler) {
    const bool enabled = bool(handler);
    {
        // The handler is stored before the feed is enabled, so chunks do not queue up ahead of it.
        std::lock_guard guard(worker_->lock);
        worker_->handler = std::move(handler);
    }
    speech_->setEnabled(enabled);
    // Cleared after disabling; the other way round, writes between the two steps could refill the
    // ring.
    if (!enabled)
        speech_->clear();
}

void LiveStreamSpectrumAnalyzer::setSpectrumEnabled(bool enabled) {
    std::lock_guard guard(worker_->lock);
    worker_->spectrumEnabled = enabled;
    // With the bars emptied, the first window after enabling again starts afresh instead of fading
    // from old values.
    if (!enabled)
        worker_->magnitudes.clear();
}

bool LiveStreamSpectrumAnalyzer::isSpectrumEnabled() const {
    std::lock_guard guard(worker_->lock);
    return worker_->spectrumEnabled;
}

std::vector<double> LiveStreamSpectrumAnalyzer::magnitudes() const {
    std::lock_guard guard(worker_->lock);
    return worker_->magnitudes;
}

// Makes the same two writes as the lambda in attach(), but needs no engine.
void LiveStreamSpectrumAnalyzer::capture(const CapturedAudioBuffer& buffer) {
    mailbox_->write(buffer);
    speech_->write(buffer);
}

// Has no effect while detached, as tick() returns at once.
void LiveStreamSpectrumAnalyzer::tickNow() {
    auto worker = worker_;
    queue_->sync([worker] { worker->tick(); });
}

void LiveStreamSpectrumAnalyzer::waitForQueue() { queue_->sync([] {}); }

std::uint64_t LiveStreamSpectrumAnalyzer::lostChunks() const { return speech_->lostChunks(); }

}  // namespace corvanel
