#pragma once

#include "playback/PlaybackDiagnostics.h"
#include "platform/notify/SystemLog.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

namespace corvanel::test {

// Installs a playback diagnostics without a file log and keeps the timeline
// lines it writes, while it lives.
class PlaybackEventCapture {
public:
    PlaybackEventCapture() {
        PlaybackDiagnostics::setShared(
            std::make_unique<PlaybackDiagnostics>(std::nullopt, PlaybackDiagnostics::kDefaultFileLogCapBytes));
        SystemLog::setSink([this](const SystemLog::Entry& e) {
            if (e.category != QLatin1String("playback.timeline"))
                return;
            QMutexLocker locker(&lock_);
            lines_ << e.message;
        });
    }
    ~PlaybackEventCapture() {
        SystemLog::setSink(nullptr);
        PlaybackDiagnostics::setShared(nullptr);
    }

    QStringList lines() const {
        QMutexLocker locker(&lock_);
        return lines_;
    }
    // The event names, in order.
    QStringList events() const {
        QStringList names;
        for (const QString& line : lines())
            names << field(line, QStringLiteral("event"));
        return names;
    }
    int count(const QString& event) const { return int(events().count(event)); }
    // The last line of an event; empty when there is none.
    QString last(const QString& event) const {
        const QStringList all = lines();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (field(*it, QStringLiteral("event")) == event)
                return *it;
        return QString();
    }
    void clear() {
        QMutexLocker locker(&lock_);
        lines_.clear();
    }
    // A key=value field of a line (values have no spaces after cleaning,
    // except the reason, which runs to " startup=").
    static QString field(const QString& line, const QString& key) {
        if (key == QLatin1String("reason")) {
            const auto m = QRegularExpression(QStringLiteral("reason=(.*) startup=")).match(line);
            return m.hasMatch() ? m.captured(1) : QString();
        }
        const auto m =
            QRegularExpression(QStringLiteral("(?:^| )") + QRegularExpression::escape(key) + QStringLiteral("=(\\S*)"))
                .match(line);
        return m.hasMatch() ? m.captured(1) : QString();
    }

private:
    mutable QMutex lock_;
    QStringList lines_;
};

}  // namespace corvanel::test
