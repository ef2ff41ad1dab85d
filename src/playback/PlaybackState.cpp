/*
 * Turns a playback state into the word that stands for it in the timeline.
 */
#include "playback/PlaybackState.h"

namespace corvanel {

QString PlaybackState::diagnosticName() const {
    switch (case_) {
    case Case::error:
        // The error() factory always supplies an error; the check keeps an empty optional from
        // being dereferenced.
        return QStringLiteral("error.") + (error_ ? error_->caseName() : QString());
    case Case::idle:
        return QStringLiteral("idle");
    case Case::loading:
        return QStringLiteral("loading");
    case Case::playing:
        return QStringLiteral("playing");
    case Case::paused:
        return QStringLiteral("paused");
    case Case::stopped:
        return QStringLiteral("stopped");
    }
    return QString();
}

}  // namespace corvanel
