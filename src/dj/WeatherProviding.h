#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace corvanel {

// The weather where the listener is, as a few words ("light rain").
class WeatherProviding {
public:
    virtual ~WeatherProviding() = default;
    // None when nothing is known.
    virtual QCoro::Task<std::optional<QString>> currentCondition() = 0;
};

}  // namespace corvanel
