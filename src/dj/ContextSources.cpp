/*
 * Fills in the providers that the caller leaves out and stores the rest as given.
 */
#include "dj/ContextSources.h"

#include "dj/EventKitBusyProvider.h"
#include "dj/WeatherKitConditionProvider.h"

namespace corvanel {

// A null provider is replaced here, which is why the getters can return references without a test.
// An empty now is kept as it is.
ContextSources::ContextSources(UserDefaults* defaults, std::shared_ptr<WeatherProviding> weatherProvider,
                               std::shared_ptr<CalendarBusyProviding> calendarProvider, std::function<QDateTime()> now,
                               QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      weatherProvider_(weatherProvider ? std::move(weatherProvider) : std::make_shared<WeatherKitConditionProvider>()),
      calendarProvider_(calendarProvider ? std::move(calendarProvider) : std::make_shared<EventKitBusyProvider>()),
      now_(std::move(now)) {}

ContextSources::~ContextSources() = default;

}  // namespace corvanel
