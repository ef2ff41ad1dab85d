#pragma once

#include "library/UnnamableFiles.h"

#include <QString>
#include <QStringList>

namespace corvanel {

// Files an import met and passed over because Kavio does not play their
// format: how many, and their extensions (lower case, each once), so that
// the person is told instead of wondering where they went.
struct UnplayedFiles {
    int count = 0;
    QStringList extensions;
    // Met on the same walks, told beside them: files Kavio cannot reach by
    // any name it can write. Not part of `count`.
    UnnamableFiles unnamable;

    void add(const QString& fileName);
    void merge(const UnplayedFiles& other);
    bool isEmpty() const { return count == 0; }
    // ".ogg, .opus" (sorted)
    QString extensionList() const;

    // An audio format people keep among their music that Kavio does not play
    // (Ogg, Opus, WMA, APE, ...): walks through folders count these; covers,
    // lyrics and other companions are not counted.
    static bool isUnplayedAudioFileName(const QString& fileName);
};

}  // namespace corvanel
