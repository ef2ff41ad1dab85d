/*
 * Finds a word's stem in two stages: the language code selects a dictionary from a process-wide
 * registry, which loads it from disk on first request, and the word is then answered from that
 * dictionary's memo or by Hunspell. Words and stems are converted between QString and the
 * dictionary's own encoding on the way. The registry lock covers lookup and loading, and is
 * released before the dictionary's own lock is taken for stemming.
 */
#include "platform/text/HunspellStemmer.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <hunspell/hunspell.hxx>
#include <memory>
#include <mutex>
#include <unicode/unistr.h>

namespace corvanel {
namespace {

// Hunspell refuses longer words anyway; the bound keeps its buffers safe.
constexpr qsizetype kMaxWordBytes = 100;
// Counted per dictionary. Once the memo is full nothing is evicted, and words not in it are
// stemmed again on each call.
constexpr int kMaxMemo = 200000;

struct Dictionary {
    std::mutex mutex;
    std::unique_ptr<Hunspell> hunspell;
    std::string encoding;
    QHash<QString, std::optional<QString>> memo;
};

struct Registry {
    std::mutex mutex;
    QStringList paths{QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
    QHash<QString, std::shared_ptr<Dictionary>> byLanguage;  // null: none installed
};

Registry& registry() {
    static Registry r;
    return r;
}

QString affixFile(const QStringList& paths, const QString& language) {
    for (const QString& path : paths) {
        const QDir dir(path);
        if (dir.exists(language + QStringLiteral(".aff")) && dir.exists(language + QStringLiteral(".dic")))
            return dir.filePath(language + QStringLiteral(".aff"));
        QStringList regional = dir.entryList({language + QStringLiteral("_*.aff")}, QDir::Files, QDir::Name);
        // The language's own country first (de_DE, fr_FR, es_ES).
        const QString home = language + u'_' + language.toUpper() + QStringLiteral(".aff");
        if (regional.contains(home))
            regional.prepend(home);
        if (language == QLatin1String("en") && regional.contains(QStringLiteral("en_US.aff")))
            regional.prepend(QStringLiteral("en_US.aff"));
        // For "de" with de_AT and de_DE present the order is de_DE, de_AT, de_DE; the repeat does
        // no harm, as the first .aff with a matching .dic wins.
        for (const QString& aff : regional) {
            const QString dic = aff.left(aff.size() - 4) + QStringLiteral(".dic");
            if (dir.exists(dic))
                return dir.filePath(aff);
        }
    }
    return {};
}

std::shared_ptr<Dictionary> dictionaryFor(const QString& language) {
    // The language becomes part of file names and of a wildcard filter, so path separators and
    // asterisks must not get through.
    static const QRegularExpression safe(QStringLiteral("^[a-z]{2,3}$"));
    if (!safe.match(language).hasMatch())
        return nullptr;
    Registry& r = registry();
    // Held during loading as well, so two threads asking for the same language cannot load it
    // twice; requests for other languages wait meanwhile.
    std::lock_guard lock(r.mutex);
    auto found = r.byLanguage.constFind(language);
    if (found != r.byLanguage.constEnd())
        return *found;
    std::shared_ptr<Dictionary> dictionary;
    const QString aff = affixFile(r.paths, language);
    if (!aff.isEmpty()) {
        const QByteArray affPath = QFile::encodeName(aff);
        const QByteArray dicPath = QFile::encodeName(aff.left(aff.size() - 4) + QStringLiteral(".dic"));
        dictionary = std::make_shared<Dictionary>();
        dictionary->hunspell = std::make_unique<Hunspell>(affPath.constData(), dicPath.constData());
        dictionary->encoding = dictionary->hunspell->get_dict_encoding();
    }
    // A null result is stored too, so the folders are not searched again for a missing language
    // until the search paths change.
    r.byLanguage.insert(language, dictionary);
    return dictionary;
}

std::string encode(const QString& word, const std::string& encoding) {
    if (encoding.empty() || encoding == "UTF-8" || encoding == "utf-8")
        return word.toStdString();
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(word.utf16()), int32_t(word.size()));
    // Without a target buffer this call only returns the byte count, which sizes the string for
    // the second call: "é" needs one byte in ISO8859-1.
    const int32_t needed = u.extract(0, u.length(), nullptr, encoding.c_str());
    std::string out(std::size_t(std::max(needed, 0)), '\0');
    u.extract(0, u.length(), out.data(), encoding.c_str());
    return out;
}

QString decode(const std::string& bytes, const std::string& encoding) {
    if (encoding.empty() || encoding == "UTF-8" || encoding == "utf-8")
        return QString::fromStdString(bytes);
    const icu::UnicodeString u(bytes.data(), int32_t(bytes.size()), encoding.c_str());
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(u.getBuffer()), u.length());
}

}  // namespace

void HunspellStemmer::setSearchPaths(const QStringList& paths) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.paths = paths;
    // A stem() call in progress keeps its dictionary alive through its own shared pointer.
    r.byLanguage.clear();
}

bool HunspellStemmer::hasDictionary(const QString& language) { return dictionaryFor(language) != nullptr; }

std::optional<QString> HunspellStemmer::stem(const QString& language, const QString& word) {
    const std::shared_ptr<Dictionary> dictionary = dictionaryFor(language);
    // The limit counts UTF-8 bytes, not letters: 51 two-byte letters make 102 bytes and get no
    // answer.
    if (!dictionary || word.isEmpty() || word.toUtf8().size() > kMaxWordBytes)
        return std::nullopt;
    std::lock_guard lock(dictionary->mutex);
    if (auto memo = dictionary->memo.constFind(word); memo != dictionary->memo.constEnd())
        return *memo;
    std::optional<QString> chosen;
    const std::string encoded = encode(word, dictionary->encoding);
    if (!encoded.empty()) {
        const std::vector<std::string> stems = dictionary->hunspell->stem(encoded);
        const bool upper = word.at(0).isUpper();
        for (const std::string& s : stems) {
            const QString candidate = decode(s, dictionary->encoding);
            if (candidate.isEmpty())
                continue;
            if (!chosen)
                chosen = candidate;
            // For "Laufen" with the stems "laufen" and "Laufen", the first is kept provisionally
            // and the second then replaces it and ends the search.
            if (candidate.at(0).isUpper() == upper) {
                chosen = candidate;
                break;
            }
        }
    }
    // A word without a stem is remembered as well, which spares Hunspell a second attempt.
    if (dictionary->memo.size() < kMaxMemo)
        dictionary->memo.insert(word, chosen);
    return chosen;
}

}  // namespace corvanel
