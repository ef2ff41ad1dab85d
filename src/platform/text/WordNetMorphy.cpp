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

}  // namespace

std::optional<QString> wordNetBaseForm(const QString& word) {
    if (word.isEmpty() || word.size() > kMaxWordBytes)
        return std::nullopt;
    bool plain = true;
    for (const QChar c : word) {
        if (c.unicode() >= 0x80 || !(c.isLetter() || c == u'\'' || c == u'-'))
            return std::nullopt;
        if (!c.isLetter())
            plain = false;
    }
    const QByteArray key = word.toLower().toLatin1();
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto memo = s.memo.constFind(key); memo != s.memo.constEnd())
        return *memo;
    if (!s.tried) {
        s.tried = true;
        s.ready = wninit() == 0;
        if (s.ready) {
            keepIndexFilesInMemory(s);
            readExceptionLists(s);
        }
    }
    if (!s.ready)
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
