#include "platform/notify/NotificationCenter.h"

#include <algorithm>

namespace corvanel {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(const QString& name, QObject* context, Handler handler, QObject* sender) {
    const int token = nextToken_++;
    QMetaObject::Connection onDestroyed;
    // Dropped at once, so that whatever the handler holds is released with its context.
    if (context)
        onDestroyed = connect(context, &QObject::destroyed, this, [this, token] { removeObserver(token); });
    entries_.push_back(Entry{token, name, context, context != nullptr, sender, sender != nullptr, std::move(handler),
                             onDestroyed});
    return token;
}

void NotificationCenter::removeObserver(int token) {
    removeIf([token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObservers(QObject* context) {
    if (!context)
        return;
    removeIf([context](const Entry& e) { return e.hasContext && e.context == context; });
}

void NotificationCenter::removeIf(const std::function<bool(const Entry&)>& match) {
    // Handlers are destroyed after the list is consistent again: a handler's
    // captures may own objects whose destruction calls back into the center.
    std::vector<Entry> removed;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (match(*it)) {
            disconnect(it->onDestroyed);
            removed.push_back(std::move(*it));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::post(const QString& name, QObject* sender, const QVariantMap& userInfo) {
    removeIf([](const Entry& e) { return e.hasContext && e.context.isNull(); });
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
