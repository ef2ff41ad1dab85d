/*
 * Builds the inputs shared by the stage tests: timed lines, a track snapshot, a content context
 * and a flat spectrum. context() wraps the given lines in a timeline and joins them with a time, a
 * display mode and a track, so a test names just the parts it cares about.
 */
#pragma once

#include "stage/StageContentContext.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QString>

namespace corvanel::test {

inline TimedSubtitleLine line(double start, double end, const QString& text = QStringLiteral("line"),
                              std::optional<QString> translation = std::nullopt) {
    TimedSubtitleLine l;
    l.start = start;
    l.end = end;
    l.text = text;
    l.translatedText = std::move(translation);
    l.source = TimedSubtitleLine::Source::lyrics;
    return l;
}

// The default id is a name-based UUID, so separate calls give the same id. Tests that advance a
// runtime twice need this to stay on one track.
inline StageTrackSnapshot trackSnapshot(const QString& title = QStringLiteral("Song"), double duration = 200,
                                        std::optional<QUuid> id = QUuid::createUuidV5(QUuid(), QStringLiteral("t"))) {
    StageTrackSnapshot t;
    t.id = id;
    t.objectURI = QStringLiteral("x-corvanel-object:Track/") + title;
    t.title = title;
    t.duration = duration;
    t.source = StageTrackSnapshot::Source::localFile;
    return t;
}

inline StageContentContext context(const QList<TimedSubtitleLine>& lines, double t,
                                   LearningSubtitleDisplayMode mode = LearningSubtitleDisplayMode::original,
                                   StageTrackSnapshot track = trackSnapshot()) {
    return StageContentContext{std::move(track), StageTimelineSnapshot(lines, QStringLiteral("lyrics")), t, mode};
}

inline QList<double> flat(double value, int count = 96) { return QList<double>(count, value); }

}  // namespace corvanel::test
