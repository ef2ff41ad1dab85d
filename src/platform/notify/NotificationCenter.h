#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace corvanel {

struct Notification {
    QString name;
    QObject* sender = nullptr;  // may be null; never owned
    QVariantMap userInfo;
};

// Process-wide named notifications. Posting is synchronous on the calling
// thread; observers are main-thread objects, so post from the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Calls handler for each post of `name` (every name when empty) until
    // `context` is destroyed or removeObserver is called with the token.
    // When `sender` is given, only posts from that sender are delivered.
    int addObserver(const QString& name, QObject* context, Handler handler, QObject* sender = nullptr);
    void removeObserver(int token);
    void removeObservers(QObject* context);

    void post(const QString& name, QObject* sender = nullptr, const QVariantMap& userInfo = {});

Q_SIGNALS:
    void posted(const corvanel::Notification& notification);

private:
    struct Entry {
        int token;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        QPointer<QObject> sender;
        bool hasSender;
        Handler handler;
        QMetaObject::Connection onDestroyed;
    };
    void removeIf(const std::function<bool(const Entry&)>& match);
    std::vector<Entry> entries_;
    int nextToken_ = 1;
};

}  // namespace corvanel

Q_DECLARE_METATYPE(corvanel::Notification)
