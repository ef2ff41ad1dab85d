/*
 * Sets up the weather and calendar sources, filling in a default provider where none is given.
 */
#include "dj/KavioContextSources.h"

#include "dj/EventKitBusyProvider.h"
#include "dj/WeatherKitConditionProvider.h"

namespace corvanel {

// A null provider is replaced here, which lets the getters dereference both without a check. An
// empty `now` is kept as it is, because now() handles that case on each call.
KavioContextSources::KavioContextSources(UserDefaults* defaults, std::shared_ptr<KavioWeatherProviding> weatherProvider,
                                         std::shared_ptr<KavioCalendarBusyProviding> calendarProvider,
                                         std::function<QDateTime()> now, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      weatherProvider_(weatherProvider ? std::move(weatherProvider) : std::make_shared<WeatherKitConditionProvider>()),
      calendarProvider_(calendarProvider ? std::move(calendarProvider) : std::make_shared<EventKitBusyProvider>()),
      now_(std::move(now)) {}

KavioContextSources::~KavioContextSources() = default;

}  // namespace corvanel
