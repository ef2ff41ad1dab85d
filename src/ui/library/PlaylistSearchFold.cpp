/*
 * Folding runs in two stages: parallel tasks each fill one chunk with joined texts and their
 * entries, then the calling thread builds a hash table from key to chunk and entry. A lookup
 * probes that table and returns a Text, which searches its piece of the chunk's buffer. Texts hold
 * bare pointers, so they are valid only while the fold lives.
 */
#include "ui/library/PlaylistSearchFold.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace corvanel {
namespace {

// Tracks per shared buffer: large enough for few allocations, small enough
// that the pool's threads share the work.
constexpr std::size_t kChunkSize = 4096;

bool isAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Appends what folded(field) gives; ASCII (most tags) without a temporary.
quint32 appendFolded(QString& out, const QString& field) {
    // The length is measured after folding, since it can differ from the field's: an "e" with a
    // combining accent is two units and folds to one.
    const qsizetype before = out.size();
    if (isAscii(field)) {
        for (const QChar c : field) {
            const char16_t u = c.unicode();
            out.append(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u));
        }
    } else {
        out.append(PlaylistSearchFold::folded(field));
    }
    return quint32(out.size() - before);
}

std::size_t slotOf(const void* key, std::size_t mask) {
    // Addresses are aligned: their low bits say nothing.
    return std::size_t((quintptr(key) >> 4) * 0x9E3779B97F4A7C15ull) & mask;
}

}  // namespace

QString PlaylistSearchFold::folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toLower();
}

bool PlaylistSearchFold::Text::contains(QStringView foldedQuery, bool queryHasSeparator) const {
    const QStringView all(data, length);
    // A query without the separator cannot match across two fields.
    if (!queryHasSeparator)
        return all.contains(foldedQuery);
    // Each field is searched alone, so the separators that join them cannot match. For "abc", "de"
    // and "f" the artist starts at 4 and the album at 7.
    return all.first(titleLength).contains(foldedQuery) ||
           all.sliced(titleLength + 1, artistLength).contains(foldedQuery) ||
           all.sliced(titleLength + artistLength + 2).contains(foldedQuery);
}

std::shared_ptr<const PlaylistSearchFold> PlaylistSearchFold::build(const std::vector<Fields>& fields) {
    auto fold = std::make_shared<PlaylistSearchFold>();
    const std::size_t count = fields.size();
    // Rounds up: 4097 tracks need two chunks, none need none. Sized before the tasks start, so no
    // chunk moves while one is written.
    fold->chunks_.resize((count + kChunkSize - 1) / kChunkSize);
    std::vector<std::size_t> starts(fold->chunks_.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        starts[i] = i * kChunkSize;
    std::vector<Chunk>& chunks = fold->chunks_;
    // Tasks need no lock, as each writes only its own chunk, and the call returns once all are
    // done.
    QtConcurrent::blockingMap(starts, [&](std::size_t start) {
        const std::size_t end = std::min(count, start + kChunkSize);
        Chunk& chunk = chunks[start / kChunkSize];
        qsizetype room = 0;
        for (std::size_t i = start; i < end; ++i)
            room += fields[i].title.size() + fields[i].artist.size() + fields[i].album.size() + 2;
        chunk.text.reserve(room);
        // Offsets, not pointers, are kept at first: folding may outgrow the reserved room and move
        // the buffer.
        std::vector<std::pair<qsizetype, Text>> spans;
        spans.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            Text t;
            const qsizetype at = chunk.text.size();
            t.titleLength = appendFolded(chunk.text, fields[i].title);
            chunk.text.append(kSeparator);
            t.artistLength = appendFolded(chunk.text, fields[i].artist);
            chunk.text.append(kSeparator);
            appendFolded(chunk.text, fields[i].album);
            t.length = quint32(chunk.text.size() - at);
            spans.emplace_back(at, t);
        }
        // The buffer is final now: the entries may point into it.
        chunk.entries.reserve(spans.size());
        for (auto& [at, t] : spans) {
            t.data = chunk.text.constData() + at;
            chunk.entries.push_back(t);
        }
    });
    std::size_t capacity = 16;
    // At least twice as many slots as tracks leaves empty ones, which end every probe; a power of
    // two lets the mask wrap the index. 4097 tracks get 16384 slots.
    while (capacity < 2 * count)
        capacity *= 2;
    fold->slots_.resize(capacity);
    fold->mask_ = capacity - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const void* key = fields[i].key;
        std::size_t at = slotOf(key, fold->mask_);
        while (fold->slots_[at].key && fold->slots_[at].key != key)
            at = (at + 1) & fold->mask_;
        if (!fold->slots_[at].key)
            ++fold->size_;
        // A repeated key takes over its slot, so the later fields win and the size counts it once.
        // Track 5000 is entry 904 of chunk 1.
        fold->slots_[at] = {key, quint32(i / kChunkSize), quint32(i % kChunkSize)};
    }
    return fold;
}

const PlaylistSearchFold::Text* PlaylistSearchFold::find(const void* key) const {
    // Null marks an empty slot, so looking it up would match one and return an unrelated entry.
    if (!key || slots_.empty())
        return nullptr;
    // Probes in the order build() used; no slot is ever emptied, so the first empty one proves the
    // key absent.
    for (std::size_t at = slotOf(key, mask_);; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.key == key)
            return &chunks_[slot.chunk].entries[slot.entry];
        if (!slot.key)
            return nullptr;
    }
}

}  // namespace corvanel
