/*
 * Holds the switches, providers and clock behind the DJ's weather and calendar context. The three
 * flags start as false and are exposed as Qt properties, each with its own change signal. Both
 * providers are settled at construction and shared with whoever passed them in, while the clock
 * can be replaced to control what time the object reports.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

namespace corvanel {

// Declared only, so code that calls a provider through the getters must include its full type.
class KavioCalendarBusyProviding;
class KavioWeatherProviding;
class UserDefaults;

// The weather and calendar context of the DJ. Main thread.
class KavioContextSources : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool weatherEnabled READ weatherEnabled NOTIFY weatherEnabledChanged)
    Q_PROPERTY(bool calendarEnabled READ calendarEnabled NOTIFY calendarEnabledChanged)
    Q_PROPERTY(bool calendarPermissionDenied READ calendarPermissionDenied NOTIFY calendarPermissionDeniedChanged)
public:
    KavioContextSources(UserDefaults* defaults, std::shared_ptr<KavioWeatherProviding> weatherProvider,
                        std::shared_ptr<KavioCalendarBusyProviding> calendarProvider,
                        std::function<QDateTime()> now, QObject* parent = nullptr);
    ~KavioContextSources() override;

    bool weatherEnabled() const { return weatherEnabled_; }
    bool calendarEnabled() const { return calendarEnabled_; }
    bool calendarPermissionDenied() const { return calendarPermissionDenied_; }
    UserDefaults* defaults() const { return defaults_; }
    KavioWeatherProviding& weatherProvider() const { return *weatherProvider_; }
    KavioCalendarBusyProviding& calendarProvider() const { return *calendarProvider_; }
    // Falls back to the system clock in UTC when no function was given; a supplied function
    // decides the time zone itself.
    QDateTime now() const { return now_ ? now_() : QDateTime::currentDateTimeUtc(); }

Q_SIGNALS:
    void weatherEnabledChanged(bool);
    void calendarEnabledChanged(bool);
    void calendarPermissionDeniedChanged(bool);

private:
    bool weatherEnabled_ = false;
    bool calendarEnabled_ = false;
    bool calendarPermissionDenied_ = false;
    // Not deleted by this class, so it must stay alive for as long as defaults() is used.
    UserDefaults* defaults_;
    std::shared_ptr<KavioWeatherProviding> weatherProvider_;
    std::shared_ptr<KavioCalendarBusyProviding> calendarProvider_;
    std::function<QDateTime()> now_;
};

}  // namespace corvanel
