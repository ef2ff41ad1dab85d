#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvanel {

// Short texts repeat across the rows of one fetch (a transcript's words and
// lemmas): while one of these is installed on the thread, the rows read
// share one copy of each instead of allocating their own.
class StoredTextInterner {
public:
    StoredTextInterner();
    ~StoredTextInterner();
    StoredTextInterner(const StoredTextInterner&) = delete;
    StoredTextInterner& operator=(const StoredTextInterner&) = delete;

    // The one installed on this thread, or null.
    static StoredTextInterner* current();
    // The text of non-empty UTF-8 bytes.
    QString text(QByteArrayView utf8);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> texts_;
    StoredTextInterner* previous_ = nullptr;
};

}  // namespace corvanel
