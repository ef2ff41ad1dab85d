/*
 * Binds the stored members of the four study and statistics classes to named attributes, and
 * states the foreign keys between them. Each description is a function-local static, built on the
 * first call and shared by all objects of its class through entity(). The chain runs from segment
 * to token to card: a token goes with its segment, while a card stays when its token goes.
 */
#include "model/LearningEntities.h"

namespace corvanel {

// The list must name every attribute member the header declares; one left out would keep its
// getter and setter but have no binding here. trackID is a plain value without a REFERENCES
// clause, unlike the links in the two entities below.
const EntityDescription& LearningSegment::entityDescription() {
    static const EntityDescription description = EntityDescription::of<LearningSegment>("LearningSegment", {
        attribute("startTime", &LearningSegment::m_startTime),
        attribute("endTime", &LearningSegment::m_endTime),
        attribute("text", &LearningSegment::m_text),
        attribute("translation", &LearningSegment::m_translation),
        attribute("translationLanguageCode", &LearningSegment::m_translationLanguageCode),
        attribute("order", &LearningSegment::m_order),
        attribute("trackID", &LearningSegment::m_trackID),
        attribute("listenedDone", &LearningSegment::m_listenedDone),
        attribute("dictationDone", &LearningSegment::m_dictationDone),
        attribute("shadowingDone", &LearningSegment::m_shadowingDone),
    });
    return description;
}

// segmentID carries the foreign key. ON DELETE CASCADE removes the tokens with their segment, and
// the deferred check waits for the commit, so within one transaction a token may be written before
// the segment it points to.
const EntityDescription& LearningToken::entityDescription() {
    static const EntityDescription description = EntityDescription::of<LearningToken>("LearningToken", {
        attribute("text", &LearningToken::m_text),
        attribute("lemma", &LearningToken::m_lemma),
        attribute("reading", &LearningToken::m_reading),
        attribute("isVocab", &LearningToken::m_isVocab),
        attribute("order", &LearningToken::m_order),
        attribute("definitionsJSON", &LearningToken::m_definitionsJSON),
        attribute("segmentID", &LearningToken::m_segmentID, false,
                  "TEXT REFERENCES \"LearningSegment\"(\"id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED"),
    });
    return description;
}

// tokenID is set to NULL when the token is deleted, because the card must survive it. From then on
// word, lemma, reading and sentence in the card's own row are what is left to show. Changing SET
// NULL to CASCADE would delete study progress along with a replaced transcript.
const EntityDescription& VocabCard::entityDescription() {
    static const EntityDescription description = EntityDescription::of<VocabCard>("VocabCard", {
        attribute("clipStart", &VocabCard::m_clipStart),
        attribute("clipEnd", &VocabCard::m_clipEnd),
        attribute("dueDate", &VocabCard::m_dueDate),
        attribute("intervalDays", &VocabCard::m_intervalDays),
        attribute("easeFactor", &VocabCard::m_easeFactor),
        attribute("repetitions", &VocabCard::m_repetitions),
        attribute("createdAt", &VocabCard::m_createdAt),
        attribute("tokenID", &VocabCard::m_tokenID, false,
                  "TEXT REFERENCES \"LearningToken\"(\"id\") ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED"),
        attribute("word", &VocabCard::m_word),
        attribute("lemma", &VocabCard::m_lemma),
        attribute("reading", &VocabCard::m_reading),
        attribute("sentence", &VocabCard::m_sentence),
        attribute("trackID", &VocabCard::m_trackID),
    });
    return description;
}

// No attribute here has a foreign key, and the title, artist and album are stored as text in the
// row, so a day's totals stay readable without the track they came from.
const EntityDescription& ListeningStatsDaily::entityDescription() {
    static const EntityDescription description = EntityDescription::of<ListeningStatsDaily>("ListeningStatsDaily", {
        attribute("dayStart", &ListeningStatsDaily::m_dayStart),
        attribute("trackID", &ListeningStatsDaily::m_trackID),
        attribute("sourceKind", &ListeningStatsDaily::m_sourceKind),
        attribute("libraryPersistentID", &ListeningStatsDaily::m_libraryPersistentID),
        attribute("titleSnapshot", &ListeningStatsDaily::m_titleSnapshot),
        attribute("artistSnapshot", &ListeningStatsDaily::m_artistSnapshot),
        attribute("albumSnapshot", &ListeningStatsDaily::m_albumSnapshot),
        attribute("durationSeconds", &ListeningStatsDaily::m_durationSeconds),
        attribute("playCountApprox", &ListeningStatsDaily::m_playCountApprox),
        attribute("activityKind", &ListeningStatsDaily::m_activityKind),
        attribute("updatedAt", &ListeningStatsDaily::m_updatedAt),
    });
    return description;
}

}  // namespace corvanel
