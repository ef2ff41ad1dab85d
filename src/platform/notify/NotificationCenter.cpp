#include "platform/notify/NotificationCenter.h"

#include <algorithm>

namespace corvanel {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(const QString& name, QObject* context, Handler handler, QObject* sender) {
    const int token = nextToken_++;
    entries_.push_back(Entry{token, name, context, context != nullptr, sender, sender != nullptr, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(int token) {
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObservers(QObject* context) {
    std::erase_if(entries_, [context](const Entry& e) { return e.hasContext && e.context == context; });
}

void NotificationCenter::post(const QString& name, QObject* sender, const QVariantMap& userInfo) {
    // Observers that went away are dropped before delivery.
    std::erase_if(entries_, [](const Entry& e) { return e.hasContext && e.context.isNull(); });
    const Notification note{name, sender, userInfo};
    // Handlers may add or remove observers: deliver to a snapshot.
    std::vector<std::pair<int, Handler>> targets;
    for (const Entry& e : entries_) {
        if (!e.name.isEmpty() && e.name != name)
            continue;
        if (e.hasSender && (e.sender.isNull() || e.sender != sender))
            continue;
        targets.emplace_back(e.token, e.handler);
    }
    for (auto& [token, handler] : targets) {
        const bool stillRegistered = std::any_of(entries_.begin(), entries_.end(), [token = token](const Entry& e) {
            return e.token == token && (!e.hasContext || !e.context.isNull());
        });
        if (stillRegistered)
            handler(note);
    }
    Q_EMIT posted(note);
}

}  // namespace corvanel
