#include "platform/text/WordNetMorphy.h"

#include <QHash>
#include <cstring>
#include <mutex>
#include <wn.h>

namespace corvanel {
namespace {

constexpr qsizetype kMaxWordBytes = 64;
constexpr int kMaxMemo = 200000;

struct State {
    std::mutex mutex;
    bool tried = false;
    bool ready = false;
    QHash<QByteArray, std::optional<QString>> memo;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::optional<QString> wordNetBaseForm(const QString& word) {
    if (word.isEmpty() || word.size() > kMaxWordBytes)
        return std::nullopt;
    for (const QChar c : word)
        if (c.unicode() >= 0x80 || !(c.isLetter() || c == u'\'' || c == u'-'))
            return std::nullopt;
    const QByteArray key = word.toLower().toLatin1();
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto memo = s.memo.constFind(key); memo != s.memo.constEnd())
        return *memo;
    if (!s.tried) {
        s.tried = true;
        s.ready = wninit() == 0;
    }
    if (!s.ready)
        return std::nullopt;
    std::optional<QString> base;
    for (const int pos : {VERB, NOUN, ADJ, ADV}) {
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
