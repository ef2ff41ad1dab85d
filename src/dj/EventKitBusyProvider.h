#pragma once

#include "dj/CalendarBusyProviding.h"

#include <QString>

namespace corvanel {

// The system calendar. There is no calendar store here: it cannot tell.
class EventKitBusyProvider final : public CalendarBusyProviding {
public:
    // The calendar store it would read (none on this system).
    const QString& store() const { return store_; }
    QCoro::Task<std::optional<bool>> isBusy(QDateTime) override { co_return std::nullopt; }

private:
    QString store_;
};

}  // namespace corvanel
