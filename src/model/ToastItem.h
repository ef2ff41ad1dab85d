#pragma once

#include "model/ToastType.h"

#include <QString>
#include <QUuid>

namespace corvanel {

// One short message over the windows.
struct ToastItem {
    QUuid id;
    ToastType type = ToastType::info;
    QString message;        // shown as plain text, unchanged
    double duration = 3.0;  // seconds it stays up
    bool operator==(const ToastItem&) const = default;
};

}  // namespace corvanel
