#include "platform/text/WordNetMorphy.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>
#include <wn.h>

namespace corvanel {
namespace {

constexpr qsizetype kMaxWordBytes = 64;
constexpr int kMaxMemo = 200000;
constexpr int kParts[] = {VERB, NOUN, ADJ, ADV};

struct State {
    std::mutex mutex;
    bool tried = false;
    bool ready = false;
    // The words of each part's exception list; empty when one could not be
    // read (then every part is asked).
    QSet<QByteArray> exceptions[NUMPARTS + 1];
    bool haveExceptions = false;
    std::vector<QByteArray> indexCopies;  // held for the streams over them
    QHash<QByteArray, std::optional<QString>> memo;
};

State& state() {
    static State s;
    return s;
}

// morphy seeks through its index files line by line, a system call per step:
// read each once and let WordNet search a stream over the copy.
void keepIndexFilesInMemory(State& s) {
    for (int part = 1; part <= NUMPARTS; ++part) {
        FILE* file = indexfps[part];
        if (!file || std::fseek(file, 0, SEEK_END) != 0)
            continue;
        const long size = std::ftell(file);
        if (size <= 0 || std::fseek(file, 0, SEEK_SET) != 0)
            continue;
        QByteArray copy(qsizetype(size), Qt::Uninitialized);
        const std::size_t read = std::fread(copy.data(), 1, std::size_t(size), file);
        std::fseek(file, 0, SEEK_SET);
        if (read != std::size_t(size))
            continue;
        FILE* memory = fmemopen(copy.data(), std::size_t(size), "r");
        if (!memory)
            continue;
        s.indexCopies.push_back(std::move(copy));
        indexfps[part] = memory;
        std::fclose(file);
    }
}

void readExceptionLists(State& s) {
    const char* directory = SetSearchdir();
    if (!directory)
        return;
    const QString folder = QFile::decodeName(directory);
    const char* names[NUMPARTS + 1] = {nullptr, "noun", "verb", "adj", "adv"};
    for (int part = 1; part <= NUMPARTS; ++part) {
        QFile file(folder + u'/' + QLatin1String(names[part]) + QStringLiteral(".exc"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                s.exceptions[part].insert(line.first(space));
        }
    }
    s.haveExceptions = true;
}

bool endsWithAny(const QByteArray& word, std::initializer_list<const char*> endings) {
    for (const char* ending : endings)
        if (word.endsWith(ending))
            return true;
    return false;
}

// Whether morphy can find a base form of a single plain word in `part`: only
// through the part's exception list or one of its suffix rules (nouns also
// "-ful" after a plural), so other words skip the files entirely.
bool mayHaveBaseForm(const State& s, const QByteArray& word, bool plain, int part) {
    if (!plain || !s.haveExceptions || s.exceptions[part].contains(word))
        return true;
    switch (part) {
    case NOUN:
        return endsWithAny(word, {"s", "men", "ful"});
    case VERB:
        return endsWithAny(word, {"s", "ed", "ing"});
    case ADJ:
        return endsWithAny(word, {"er", "est"});
    default:
        return false;
    }
}

// Opens WordNet once; the caller holds the lock.
bool ensureReady(State& s) {
    if (!s.tried) {
        s.tried = true;
        s.ready = wninit() == 0;
        if (s.ready) {
            keepIndexFilesInMemory(s);
            readExceptionLists(s);
        }
    }
    return s.ready;
}

// The word as WordNet takes it (ASCII letters, apostrophes, hyphens and,
// when `spaces`, blanks), lower-cased; nothing for anything else.
std::optional<QByteArray> wordNetKey(const QString& word, bool spaces, bool* plain = nullptr) {
    if (word.isEmpty() || word.size() > kMaxWordBytes)
        return std::nullopt;
    bool letters = true;
    for (const QChar c : word) {
        if (c.unicode() >= 0x80 || !(c.isLetter() || c == u'\'' || c == u'-' || (spaces && c == u' ')))
            return std::nullopt;
        if (!c.isLetter())
            letters = false;
    }
    if (plain)
        *plain = letters;
    return word.toLower().toLatin1();
}

// "(a large stream of water; \"the river was ...\")": the definition alone.
QString glossDefinition(const char* gloss) {
    QString text = QString::fromLatin1(gloss).trimmed();
    if (text.startsWith(u'(') && text.endsWith(u')'))
        text = text.mid(1, text.size() - 2);
    const qsizetype example = text.indexOf(QStringLiteral("; \""));
    if (example >= 0)
        text.truncate(example);
    return text.trimmed();
}

// The glosses of `key` in `part`, appended to `out` up to `limit`.
void appendGlosses(const QByteArray& key, int part, int limit, QStringList& out) {
    char buffer[kMaxWordBytes + 1] = {};
    std::memcpy(buffer, key.constData(), std::size_t(key.size()));
    IndexPtr index = getindex(buffer, part);
    if (!index)
        return;
    for (int i = 0; i < index->off_cnt && out.size() < limit; ++i) {
        SynsetPtr synset = read_synset(part, long(index->offset[i]), buffer);
        if (!synset)
            continue;
        if (synset->defn) {
            const QString definition = glossDefinition(synset->defn);
            if (!definition.isEmpty() && !out.contains(definition))
                out << definition;
        }
        free_synset(synset);
    }
    free_index(index);
}

}  // namespace

QStringList wordNetDefinitions(const QString& word, int limit) {
    const std::optional<QByteArray> key = wordNetKey(word.trimmed(), true);
    if (!key || limit <= 0)
        return {};
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!ensureReady(s))
        return {};
    QStringList out;
    for (const int part : {NOUN, VERB, ADJ, ADV}) {
        const qsizetype before = out.size();
        appendGlosses(*key, part, limit, out);
        // "rivers", "ran": the base form's entry when the word has none here.
        if (out.size() == before) {
            char buffer[kMaxWordBytes + 1] = {};
            std::memcpy(buffer, key->constData(), std::size_t(key->size()));
            if (const char* base = morphstr(buffer, part)) {
                const QByteArray baseKey(base);
                if (baseKey != *key && baseKey.size() <= kMaxWordBytes)
                    appendGlosses(baseKey, part, limit, out);
            }
        }
    }
    return out;
}

std::optional<QString> wordNetBaseForm(const QString& word) {
    bool plain = true;
    const std::optional<QByteArray> parsed = wordNetKey(word, false, &plain);
    if (!parsed)
        return std::nullopt;
    const QByteArray& key = *parsed;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto memo = s.memo.constFind(key); memo != s.memo.constEnd())
        return *memo;
    if (!ensureReady(s))
        return std::nullopt;
    std::optional<QString> base;
    for (const int pos : kParts) {
        if (!mayHaveBaseForm(s, key, plain, pos))
            continue;
        char buffer[kMaxWordBytes + 1] = {};
        std::memcpy(buffer, key.constData(), std::size_t(key.size()));
        if (const char* found = morphstr(buffer, pos)) {
            base = QString::fromLatin1(found).replace(u'_', u' ');
            break;
        }
    }
    if (s.memo.size() < kMaxMemo)
        s.memo.insert(key, base);
    return base;
}

}  // namespace corvanel
