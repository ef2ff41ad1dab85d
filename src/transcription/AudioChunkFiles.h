#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// One chunk file: where it begins in the source and how long it was planned.
struct AudioChunk {
    QString path;
    double start = 0;
    double duration = 0;
    friend bool operator==(const AudioChunk&, const AudioChunk&) = default;
};

struct AudioChunkPlanEntry {
    double start = 0;
    double length = 0;
};

// Overlapping chunk files of a media file, 16 kHz mono float WAV, in a folder
// "CorvanelTranscription-<UUID>" of the temporary folder that only this user
// can enter. Every call blocks on decoding and disk: run it on a worker.
class AudioChunkFiles {
public:
    static inline const QString kFolderPrefix = QStringLiteral("CorvanelTranscription-");

    // The chunks [start, end) of a file of `duration` seconds: `chunkLength`
    // long, each `chunkOverlap` into the previous one; `maxWindow` (when
    // positive and finite) bounds the end at start + maxWindow.
    static QList<AudioChunkPlanEntry> plan(double duration, double start, double chunkLength, double chunkOverlap,
                                           std::optional<double> maxWindow);

    // Writes the planned chunks as "chunk-<n>.wav". Empty (and no folder)
    // when nothing is planned. Throws SpeechEngineError when the source
    // cannot be decoded or a file cannot be written, CancellationError once
    // `token` is cancelled; the folder is gone in both cases.
    static QList<AudioChunk> writeAudioChunks(const QString& source, double duration, double start,
                                              double chunkLength, double chunkOverlap,
                                              std::optional<double> maxWindow, const CancellationToken& token,
                                              const QString& temporaryFolder = {});

    // Removes the folder holding `chunkPath`; nothing for an empty path.
    static void removeChunkFolder(const QString& chunkPath);
    // Removes chunk folders that a process which has ended left behind.
    // Gives how many were removed.
    static int removeStaleChunkFolders(const QString& temporaryFolder = {});

    // The duration of a media file in seconds, as its container states it;
    // throws SpeechEngineError when the file cannot be read.
    static double audioDuration(const QString& path);

    // A 32-bit float WAV header for `frames` frames of 16 kHz mono.
    static QByteArray floatWavHeader(qint64 frames, int sampleRate = 16000, int channels = 1);
};

}  // namespace corvanel
