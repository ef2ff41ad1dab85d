#pragma once
// The study entities and the daily listening totals. The subsystems that fill
// them own their logic; these classes fix their shape.

#include "model/EntityMacros.h"
#include "model/ManagedObject.h"

namespace corvanel {

// One timed line of a track's transcript. Its tokens refer to it by id.
class LearningSegment : public ManagedObject {
public:
    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    CORVANEL_ATTRIBUTE(double, startTime, setStartTime)
    CORVANEL_ATTRIBUTE(double, endTime, setEndTime)
    CORVANEL_ATTRIBUTE(QString, text, setText)
    CORVANEL_ATTRIBUTE(QString, translation, setTranslation)
    CORVANEL_ATTRIBUTE(QString, translationLanguageCode, setTranslationLanguageCode)
    CORVANEL_ATTRIBUTE(qint32, order, setOrder)
    CORVANEL_ATTRIBUTE(QUuid, trackID, setTrackID)
    CORVANEL_ATTRIBUTE(bool, listenedDone, setListenedDone)
    CORVANEL_ATTRIBUTE(bool, dictationDone, setDictationDone)
    CORVANEL_ATTRIBUTE(bool, shadowingDone, setShadowingDone)
};

// One word of a segment. Deleting the segment deletes its tokens.
class LearningToken : public ManagedObject {
public:
    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    CORVANEL_ATTRIBUTE(QString, text, setText)
    CORVANEL_ATTRIBUTE(QString, lemma, setLemma)
    CORVANEL_ATTRIBUTE(QString, reading, setReading)
    CORVANEL_ATTRIBUTE(bool, isVocab, setIsVocab)
    CORVANEL_ATTRIBUTE(qint32, order, setOrder)
    CORVANEL_ATTRIBUTE(QString, definitionsJSON, setDefinitionsJSON)
    // The segment this word belongs to (to-one).
    CORVANEL_ATTRIBUTE(QUuid, segmentID, setSegmentID)
};

// A spaced-repetition card of one token. The card outlives its token (the
// link is cleared), so study history is not lost with a re-transcription.
class VocabCard : public ManagedObject {
public:
    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    CORVANEL_ATTRIBUTE(double, clipStart, setClipStart)
    CORVANEL_ATTRIBUTE(double, clipEnd, setClipEnd)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, dueDate, setDueDate)
    CORVANEL_ATTRIBUTE(double, intervalDays, setIntervalDays)
    CORVANEL_ATTRIBUTE(double, easeFactor, setEaseFactor)
    CORVANEL_ATTRIBUTE(qint32, repetitions, setRepetitions)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, createdAt, setCreatedAt)
    // The token the card studies (to-one; each token has at most one card).
    CORVANEL_ATTRIBUTE(QUuid, tokenID, setTokenID)
    // The word as it was when the card was made, so a card whose token went
    // with a new transcript still shows what it studies.
    CORVANEL_ATTRIBUTE(QString, word, setWord)
    CORVANEL_ATTRIBUTE(QString, lemma, setLemma)
    CORVANEL_ATTRIBUTE(QString, reading, setReading)
    CORVANEL_ATTRIBUTE(QString, sentence, setSentence)
    CORVANEL_ATTRIBUTE(QUuid, trackID, setTrackID)
};

// The listening of one item on one day.
class ListeningStatsDaily : public ManagedObject {
public:
    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, dayStart, setDayStart)
    CORVANEL_ATTRIBUTE(QUuid, trackID, setTrackID)
    CORVANEL_ATTRIBUTE(QString, sourceKind, setSourceKind)
    CORVANEL_ATTRIBUTE(QString, libraryPersistentID, setLibraryPersistentID)
    CORVANEL_ATTRIBUTE(QString, titleSnapshot, setTitleSnapshot)
    CORVANEL_ATTRIBUTE(QString, artistSnapshot, setArtistSnapshot)
    CORVANEL_ATTRIBUTE(QString, albumSnapshot, setAlbumSnapshot)
    CORVANEL_ATTRIBUTE(double, durationSeconds, setDurationSeconds)
    CORVANEL_ATTRIBUTE(qint32, playCountApprox, setPlayCountApprox)
    CORVANEL_ATTRIBUTE(QString, activityKind, setActivityKind)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, updatedAt, setUpdatedAt)
};

}  // namespace corvanel
