#pragma once

#include "dj/KavioWeatherProviding.h"

namespace corvanel {

// The system weather service. There is none here: it knows nothing.
class WeatherKitConditionProvider final : public KavioWeatherProviding {
public:
    QCoro::Task<std::optional<QString>> currentCondition() override { co_return std::nullopt; }
};

}  // namespace corvanel
