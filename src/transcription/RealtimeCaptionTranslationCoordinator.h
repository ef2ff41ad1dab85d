/*
 * Holds the data that live caption translation works on: candidates to translate, counts of how
 * often a caption was seen unchanged, and a coordinator object that keeps both together with its
 * configuration. The coordinator receives the translation work as three callbacks and keeps them
 * for its lifetime. Its state is read through state() and can be changed only from inside the
 * class, while the other members are public.
 */
#pragma once
// Live caption translation: its shapes only; nothing drives it yet.

#include "transcription/TimedSegment.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvanel {

enum class RealtimeCaptionTranslationState { idle, checking, available, unavailable };

// Equality covers all four fields, so a caption whose end time or text changes is a different
// candidate.
struct RealtimeCaptionTranslationCandidate {
    int order = 0;
    double startTime = 0;
    double endTime = 0;
    QString text;
    friend bool operator==(const RealtimeCaptionTranslationCandidate&,
                           const RealtimeCaptionTranslationCandidate&) = default;
};

struct RealtimeCaptionStabilityTracker {
    // Leaves out the end time: a caption that only grows longer keeps its identity, while a
    // changed text gives a new one.
    struct Identity {
        int order = 0;
        double startTime = 0;
        QString text;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct Observation {
        Identity identity;
        int count = 0;
    };
    // The default of 2 is overwritten by the coordinator's constructor.
    int requiredObservations = 2;
    QHash<int, Observation> observations;
    QList<Identity> emitted;
};

// Hashes the same fields that equality compares. Equal values must hash alike in QHash and QSet,
// so do not add a field here that operator== ignores.
inline size_t qHash(const RealtimeCaptionTranslationCandidate& c, size_t seed = 0) {
    return qHashMulti(seed, c.order, c.startTime, c.endTime, c.text);
}
inline size_t qHash(const RealtimeCaptionStabilityTracker::Identity& i, size_t seed = 0) {
    return qHashMulti(seed, i.order, i.startTime, i.text);
}

class RealtimeCaptionTranslationCoordinator : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QUuid trackID;
        QString sourceLanguageCode;
        QString targetLanguageCode;
        QString context;  // the learning store's unit of work
        QUuid generation;
    };
    using AvailabilityCheck = std::function<QCoro::Task<bool>(QString source, QString target)>;
    using Translate = std::function<QCoro::Task<QStringList>(QStringList texts, QString source, QString target)>;
    using CancelTranslation = std::function<void()>;

    RealtimeCaptionTranslationCoordinator(int requiredStableObservations, AvailabilityCheck availabilityCheck,
                                          Translate translate, CancelTranslation cancelTranslation,
                                          QObject* parent = nullptr)
        : QObject(parent),
          requiredStableObservations(requiredStableObservations),
          availabilityCheck(std::move(availabilityCheck)),
          translate(std::move(translate)),
          cancelTranslation(std::move(cancelTranslation)) {
        // The plain name means the constructor's parameter here, not the member. The callback
        // parameters have been moved from by now, so code added to this body must reach them
        // through this->.
        stabilityTracker.requiredObservations = requiredStableObservations;
    }

    RealtimeCaptionTranslationState state() const { return state_; }

    // Const, so the count and the callbacks stay as they were given to the constructor.
    const int requiredStableObservations;
    const AvailabilityCheck availabilityCheck;
    const Translate translate;
    const CancelTranslation cancelTranslation;
    std::optional<Configuration> configuration;
    RealtimeCaptionStabilityTracker stabilityTracker;
    QList<TimedSegment> latestSegments;
    bool latestSnapshotIsFinal = false;
    QList<RealtimeCaptionTranslationCandidate> queuedCandidates;
    bool workRunning = false;

Q_SIGNALS:
    void stateChanged(corvanel::RealtimeCaptionTranslationState state);

private:
    RealtimeCaptionTranslationState state_ = RealtimeCaptionTranslationState::idle;
};

}  // namespace corvanel
