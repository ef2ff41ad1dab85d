#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace corvanel {

// The searchable text of many tracks, folded for a case- and accent-blind
// search: each track's NFC, lower-cased title, artist and album joined by a
// character no typed query holds. The texts of a few thousand tracks share
// one buffer, so 50,000 tracks cost a few dozen blocks instead of 50,000
// strings. Built on any thread (in parallel), read-only afterwards.
class PlaylistSearchFold {
public:
    struct Fields {
        // Who the texts belong to (a track's address): the caller keeps
        // every key alive and distinct for as long as it reads the fold.
        const void* key = nullptr;
        QString title, artist, album;
    };
    // One track's folded text; it points into the fold that made it.
    struct Text {
        const QChar* data = nullptr;
        quint32 length = 0;
        quint32 titleLength = 0;
        quint32 artistLength = 0;
        bool contains(QStringView foldedQuery, bool queryHasSeparator) const;
    };
    static constexpr QChar kSeparator{u'\0'};

    // What a search text and a query are compared as.
    static QString folded(const QString& text);
    // Folds the fields, several thousand tracks per task of the global pool.
    static std::shared_ptr<const PlaylistSearchFold> build(const std::vector<Fields>& fields);

    int size() const { return size_; }
    // The folded text of a key; none when the fold does not hold it.
    const Text* find(const void* key) const;

private:
    struct Chunk {
        QString text;
        std::vector<Text> entries;
    };
    std::vector<Chunk> chunks_;
    // An open-addressed table from key to entry: the search maps 50,000
    // rows with one probe each, without reading the tracks themselves.
    struct Slot {
        const void* key = nullptr;
        quint32 chunk = 0;
        quint32 entry = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int size_ = 0;
};

}  // namespace corvanel
