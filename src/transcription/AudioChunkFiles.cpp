/*
 * Cuts a media file into overlapping WAV files in one decoding pass. The plan in seconds becomes
 * frame ranges, and each decoded block goes to every chunk whose range covers it, so overlapping
 * audio is decoded once but written twice or more. Files start with a header for zero frames,
 * which is rewritten when the chunk closes. Each folder records its process number, which the
 * stale folder cleanup reads later to tell whether its owner still runs.
 */
#include "transcription/AudioChunkFiles.h"

#include "platform/dispatch/CancellationError.h"
#include "platform/media/AudioFileDecoder.h"
#include "platform/media/MediaProbe.h"
#include "platform/speech/SpeechEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

constexpr int kRate = speech::kSampleRate;
const QString kOwnerFile = QStringLiteral("owner");

QString tempRoot(const QString& given) { return given.isEmpty() ? QDir::tempPath() : given; }

[[noreturn]] void writeFailed(const QString& detail) {
    throw SpeechEngineError(speech::kMediaErrorDomain, speech::kWriteFailed,
                            QStringLiteral("The temporary audio files could not be written."), detail);
}

// A chunk being written. The range runs from first up to but not including last, in source frames;
// written counts the frames stored so far and supplies the final header's length.
struct OpenChunk {
    int number = 0;
    qint64 first = 0;
    qint64 last = 0;
    qint64 written = 0;
    std::unique_ptr<QFile> file;
};

}  // namespace

QByteArray AudioChunkFiles::floatWavHeader(qint64 frames, int sampleRate, int channels) {
    QByteArray h;
    auto u32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    auto u16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    // The upper bound leaves room for the 50 bytes added to the RIFF size below, so that sum still
    // fits in 32 bits.
    const quint32 dataBytes = quint32(std::clamp<qint64>(frames * 4 * channels, 0, 0xFFFFFF00LL));
    h.append("RIFF");
    // The size leaves out the first 8 bytes: 4 for "WAVE", 26 for the format chunk, 12 for the
    // fact chunk and 8 for the data chunk's own header. The whole header is 58 bytes for any frame
    // count, which lets it be overwritten in place.
    u32(4 + 26 + 12 + 8 + dataBytes);
    h.append("WAVEfmt ");
    u32(18);
    u16(3);  // IEEE float
    u16(quint16(channels));
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * 4 * channels));
    u16(quint16(4 * channels));
    u16(32);
    // An 18-byte format chunk ends with the size of its extension, here none.
    u16(0);
    h.append("fact");
    u32(4);
    u32(quint32(frames));
    h.append("data");
    u32(dataBytes);
    return h;
}

QList<AudioChunkPlanEntry> AudioChunkFiles::plan(double duration, double start, double chunkLength,
                                                 double chunkOverlap, std::optional<double> maxWindow) {
    QList<AudioChunkPlanEntry> out;
    if (!std::isfinite(duration) || duration <= 0 || !std::isfinite(start))
        return out;
    double end = duration;
    // The window counts from the start as given, before a negative start is raised to 0: a start
    // of -5 with a window of 20 ends at 15.
    if (maxWindow && std::isfinite(*maxWindow) && *maxWindow > 0)
        end = std::min(duration, start + *maxWindow);
    if (!(std::isfinite(end) && end > 0 && std::isfinite(chunkLength) && chunkLength > 0.1 && start < end))
        return out;
    double overlap = std::isfinite(chunkOverlap) ? chunkOverlap : 0.0;
    // Keeps the step at 0.1 seconds or more, as an overlap as long as the chunk would never move
    // the cursor on.
    overlap = std::clamp(overlap, 0.0, chunkLength - 0.1);
    const double step = chunkLength - overlap;
    double cursor = std::max(start, 0.0);
    // For 25 seconds in chunks of 10 with an overlap of 2, the step is 8 and the chunks are 0 to
    // 10, 8 to 18 and 16 to 25. The loop stops as soon as a chunk reaches the end, so no further
    // chunk repeats only the overlap.
    for (;;) {
        const double length = std::min(chunkLength, end - cursor);
        out.append({cursor, length});
        const double chunkEnd = cursor + length;
        cursor += step;
        if (!(chunkEnd < end && cursor < end))
            break;
    }
    return out;
}

QList<AudioChunk> AudioChunkFiles::writeAudioChunks(const QString& source, double duration, double start,
                                                    double chunkLength, double chunkOverlap,
                                                    std::optional<double> maxWindow, const CancellationToken& token,
                                                    const QString& temporaryFolder) {
    const QList<AudioChunkPlanEntry> planned = plan(duration, start, chunkLength, chunkOverlap, maxWindow);
    if (planned.isEmpty())
        return {};
    const QString root = tempRoot(temporaryFolder);
    const QString folder = root + QLatin1Char('/') + kFolderPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Exclusive and private: mkdir fails when the name exists.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        writeFailed(QStringLiteral("No writable temporary folder at ") + root);
    {
        // Holds this process's number, so that removeStaleChunkFolders run by another process
        // leaves the folder alone while this one lives.
        QFile owner(folder + QLatin1Char('/') + kOwnerFile);
        if (owner.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            owner.write(QByteArray::number(qint64(::getpid())));
    }
    // No such file is created: removeChunkFolder needs only a path inside the folder to find it.
    const QString firstPath = folder + QStringLiteral("/placeholder.wav");

    struct Planned {
        int number;
        qint64 first, last;
        double start, duration;
    };
    std::vector<Planned> frames;
    for (int n = 0; n < planned.size(); ++n) {
        // Rounding the start down and the end up makes the frame range cover the whole planned
        // span. The duration kept for the chunk comes from these whole frames.
        const qint64 first = qint64(std::floor(kRate * planned[n].start));
        const qint64 last = qint64(std::ceil(kRate * (planned[n].start + planned[n].length)));
        if (last - first < 1)
            continue;
        // The plan's index stays as the file number, even when an entry before it was skipped.
        frames.push_back({n, first, last, planned[n].start, double(last - first) / kRate});
    }
    if (frames.empty()) {
        removeChunkFolder(firstPath);
        return {};
    }

    std::vector<OpenChunk> open;
    std::size_t nextToOpen = 0;
    QList<AudioChunk> chunks;
    std::atomic<bool> cancelled{false};
    std::optional<QString> writeError;
    const qint64 spanFirst = frames.front().first;
    // The source frame that the next decoded sample belongs to. It starts at the first chunk's
    // frame because decoding starts there too.
    qint64 position = spanFirst;

    auto closeChunk = [&](OpenChunk& chunk) {
        if (!chunk.file)
            return;
        // Replaces the opening header with one stating the frames really written. Both have the
        // same length, so the samples after it stay untouched.
        chunk.file->seek(0);
        if (chunk.file->write(floatWavHeader(chunk.written)) < 0 || !chunk.file->flush())
            writeError = chunk.file->errorString();
        chunk.file->close();
        chunk.file.reset();
    };
    // Opens every chunk whose first frame has been reached. It relies on the ranges being sorted
    // by start, and it also lists the chunks in that order.
    auto openDue = [&] {
        while (nextToOpen < frames.size() && frames[nextToOpen].first <= position) {
            const Planned& p = frames[nextToOpen++];
            OpenChunk chunk{p.number, p.first, p.last, 0,
                            std::make_unique<QFile>(folder + QStringLiteral("/chunk-%1.wav").arg(p.number))};
            if (!chunk.file->open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
                chunk.file->write(floatWavHeader(0)) < 0) {
                writeError = chunk.file->errorString();
                return;
            }
            chunks.append(AudioChunk{chunk.file->fileName(), p.start, p.duration});
            open.push_back(std::move(chunk));
        }
    };
    // The first chunk is opened before decoding, so it has a file even if no sample arrives.
    openDue();

    AudioFileDecoder::Options options;
    options.spanStart = double(spanFirst) / kRate;
    options.spanEnd = double(frames.back().last) / kRate;
    options.sampleRate = kRate;
    options.mono = true;
    std::vector<float> clean;
    const auto failure = AudioFileDecoder::decode(
        source, options, nullptr,
        [&](const float* data, std::int64_t count) {
            if (token.isCancelled() || writeError) {
                // The same flag stops the work for cancellation and for a failed write; the checks
                // after decoding tell them apart.
                cancelled.store(true);
                return;
            }
            // The decoder's samples are read-only, so a copy is made in which non-finite values
            // become silence.
            clean.assign(data, data + count);
            for (float& s : clean)
                if (!std::isfinite(s))
                    s = 0.0f;
            qint64 offset = 0;
            // Splits the block wherever a chunk opens or closes. With chunks of 0 to 160000 and
            // 128000 to 288000, a block of 50000 frames at 120000 is written as 8000 frames to the
            // first, 32000 to both and 10000 to the second.
            while (offset < count && !writeError) {
                openDue();
                // Write up to the next point where a chunk opens or closes.
                qint64 until = position + (count - offset);
                if (nextToOpen < frames.size())
                    until = std::min(until, frames[nextToOpen].first);
                for (const OpenChunk& c : open)
                    until = std::min(until, c.last);
                // Each turn must advance by at least one frame, or the loop would not end.
                if (until <= position)
                    until = position + 1;
                const qint64 n = until - position;
                for (OpenChunk& c : open) {
                    // No piece crosses a chunk boundary, so testing its first frame settles the
                    // whole piece.
                    if (position >= c.first && position < c.last) {
                        if (c.file->write(reinterpret_cast<const char*>(clean.data() + offset), n * 4) != n * 4)
                            writeError = c.file->errorString();
                        c.written += n;
                    }
                }
                position += n;
                offset += n;
                for (auto it = open.begin(); it != open.end();) {
                    if (position >= it->last) {
                        closeChunk(*it);
                        it = open.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        },
        &cancelled);
    // Audio that ends early leaves chunks open; closing them here gives their headers the shorter
    // length. It comes before the error checks because closing can fail too.
    for (OpenChunk& c : open)
        closeChunk(c);
    // Cancellation and write errors are tested before the decoder's own failure, so a stop
    // requested by the callback is not reported as unreadable audio.
    if (token.isCancelled()) {
        removeChunkFolder(firstPath);
        throw CancellationError();
    }
    if (writeError) {
        removeChunkFolder(firstPath);
        writeFailed(*writeError);
    }
    if (failure) {
        removeChunkFolder(firstPath);
        throw SpeechEngineError(speech::kMediaErrorDomain, speech::kUnreadableMedia,
                                QStringLiteral("The audio could not be read."), *failure);
    }
    // Planned chunks past the end of what decoded are still written (empty)
    // so every listed chunk has a file.
    while (nextToOpen < frames.size()) {
        // Moving the position to the chunk's first frame makes it due, so openDue takes at least
        // one entry each turn.
        position = frames[nextToOpen].first;
        openDue();
        for (OpenChunk& c : open)
            closeChunk(c);
        open.clear();
    }
    if (chunks.isEmpty()) {
        removeChunkFolder(firstPath);
        return {};
    }
    return chunks;
}

void AudioChunkFiles::removeChunkFolder(const QString& chunkPath) {
    if (chunkPath.isEmpty())
        return;
    const QString folder = QFileInfo(chunkPath).absolutePath();
    // Only ever a chunk folder of ours.
    if (!QFileInfo(folder).fileName().startsWith(kFolderPrefix))
        return;
    QDir(folder).removeRecursively();
}

int AudioChunkFiles::removeStaleChunkFolders(const QString& temporaryFolder) {
    int removed = 0;
    const QDir root(tempRoot(temporaryFolder));
    const auto entries = root.entryInfoList({kFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Links and other users' folders are left alone, whatever their name.
        if (entry.isSymLink() || entry.ownerId() != ::getuid())
            continue;
        QFile owner(entry.absoluteFilePath() + QLatin1Char('/') + kOwnerFile);
        bool alive = false;
        if (owner.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const qint64 pid = owner.read(32).trimmed().toLongLong(&ok);
            // Signal 0 delivers nothing and only tests whether the process exists. EPERM also
            // means that it does, but may not be signalled. A missing or unreadable number counts
            // as a process that has ended.
            alive = ok && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
        }
        if (!alive && QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

double AudioChunkFiles::audioDuration(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw SpeechEngineError(speech::kMediaErrorDomain, speech::kUnreadableMedia,
                                QStringLiteral("The audio file could not be read."));
    const ProbedMedia probed = MediaProbe::system().probe(path);
    if (probed.duration && std::isfinite(*probed.duration) && *probed.duration > 0)
        return *probed.duration;
    // No stated length: count the decoded frames.
    std::int64_t frames = 0;
    bool formatKnown = false;
    AudioFileDecoder::Options options;
    options.sampleRate = kRate;
    options.mono = true;
    const auto failure = AudioFileDecoder::decode(
        path, options, [&](int, int) { formatKnown = true; }, [&](const float*, std::int64_t n) { frames += n; });
    // A count of zero frames is accepted if the decoder reported a format or the probe gave a
    // length; with neither, nothing shows that the file holds audio.
    if (failure || (!formatKnown && !probed.duration))
        throw SpeechEngineError(speech::kMediaErrorDomain, speech::kUnreadableMedia,
                                QStringLiteral("The audio could not be read."), failure.value_or(QString()));
    return double(frames) / kRate;
}

}  // namespace corvanel
