#include "model/StoredTextInterner.h"

namespace corvanel {
namespace {

// Words, not sentences: longer texts rarely repeat.
constexpr qsizetype kMaxLength = 32;
// Bounded, so a fetch of distinct short texts does not grow a large table.
constexpr size_t kMaxEntries = 4096;

thread_local StoredTextInterner* installed = nullptr;

}  // namespace

StoredTextInterner::StoredTextInterner() : previous_(installed) { installed = this; }

StoredTextInterner::~StoredTextInterner() { installed = previous_; }

StoredTextInterner* StoredTextInterner::current() { return installed; }

QString StoredTextInterner::text(QByteArrayView utf8) {
    if (utf8.size() > kMaxLength)
        return QString::fromUtf8(utf8);
    const std::string_view key(utf8.data(), size_t(utf8.size()));
    if (const auto it = texts_.find(key); it != texts_.end())
        return it->second;
    QString text = QString::fromUtf8(utf8);
    if (texts_.size() < kMaxEntries)
        texts_.emplace(std::string(key), text);
    return text;
}

}  // namespace corvanel
