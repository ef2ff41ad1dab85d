#pragma once

#include <QString>

namespace corvanel {

// The transcription state of one track as the views show it.
struct MusicSubtitleTranscriptionJobState {
    enum class Kind { failed, idle, queued, running, partialSaved, finished };

    Kind kind = Kind::idle;
    QString failureMessage;  // for `failed` only

    static MusicSubtitleTranscriptionJobState failed(QString message) { return {Kind::failed, std::move(message)}; }

    // Same case, and for `failed` equal messages.
    friend bool operator==(const MusicSubtitleTranscriptionJobState& a, const MusicSubtitleTranscriptionJobState& b) {
        return a.kind == b.kind && (a.kind != Kind::failed || a.failureMessage == b.failureMessage);
    }
};

}  // namespace corvanel
