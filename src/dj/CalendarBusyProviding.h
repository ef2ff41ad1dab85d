#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <optional>

namespace corvanel {

// Whether the listener's calendar has them busy at a moment.
class CalendarBusyProviding {
public:
    virtual ~CalendarBusyProviding() = default;
    // None when the calendar cannot be read.
    virtual QCoro::Task<std::optional<bool>> isBusy(QDateTime at) = 0;
};

}  // namespace corvanel
