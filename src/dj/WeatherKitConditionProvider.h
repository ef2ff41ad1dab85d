#pragma once

#include "dj/WeatherProviding.h"

namespace corvanel {

// The system weather service. There is none here: it knows nothing.
class WeatherKitConditionProvider final : public WeatherProviding {
public:
    QCoro::Task<std::optional<QString>> currentCondition() override { co_return std::nullopt; }
};

}  // namespace corvanel
