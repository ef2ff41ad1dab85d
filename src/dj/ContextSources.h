/*
 * Bundles the weather and calendar providers with a clock and three observable flags. The
 * constructor settles the providers once, and later callers reach them by reference and ask now()
 * for the time.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

namespace corvanel {

class CalendarBusyProviding;
class WeatherProviding;
class UserDefaults;

// The weather and calendar context of the DJ. Main thread.
class ContextSources : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool weatherEnabled READ weatherEnabled NOTIFY weatherEnabledChanged)
    Q_PROPERTY(bool calendarEnabled READ calendarEnabled NOTIFY calendarEnabledChanged)
    Q_PROPERTY(bool calendarPermissionDenied READ calendarPermissionDenied NOTIFY calendarPermissionDeniedChanged)
public:
    // Either provider may be null to get the default one, and now may be empty to use the system
    // clock.
    ContextSources(UserDefaults* defaults, std::shared_ptr<WeatherProviding> weatherProvider,
                   std::shared_ptr<CalendarBusyProviding> calendarProvider, std::function<QDateTime()> now,
                   QObject* parent = nullptr);
    ~ContextSources() override;

    bool weatherEnabled() const { return weatherEnabled_; }
    bool calendarEnabled() const { return calendarEnabled_; }
    bool calendarPermissionDenied() const { return calendarPermissionDenied_; }
    UserDefaults* defaults() const { return defaults_; }
    // The pointer is never null after construction. The reference is valid only as long as
    // something still holds the provider, at the latest until this object goes.
    WeatherProviding& weatherProvider() const { return *weatherProvider_; }
    CalendarBusyProviding& calendarProvider() const { return *calendarProvider_; }
    // A supplied clock is returned unchanged, in whatever time zone it uses; only the fallback is
    // sure to be UTC.
    QDateTime now() const { return now_ ? now_() : QDateTime::currentDateTimeUtc(); }

Q_SIGNALS:
    void weatherEnabledChanged(bool);
    void calendarEnabledChanged(bool);
    void calendarPermissionDeniedChanged(bool);

private:
    bool weatherEnabled_ = false;
    bool calendarEnabled_ = false;
    bool calendarPermissionDenied_ = false;
    // Not owned: nothing here deletes it.
    UserDefaults* defaults_;
    std::shared_ptr<WeatherProviding> weatherProvider_;
    std::shared_ptr<CalendarBusyProviding> calendarProvider_;
    std::function<QDateTime()> now_;
};

}  // namespace corvanel
