/*
 * Sets up the narration state and its on/off switch.
 */
#include "dj/DJNarrationEngine.h"

namespace corvanel {

// A negative limit becomes zero: -5 is stored as 0.
DJNarrationEngine::DJNarrationEngine(DJNarrationCopy copy, int historyLimit, QObject* parent)
    : QObject(parent), historyLimit_(std::max(0, historyLimit)), copy_(std::move(copy)) {}

DJNarrationEngine::~DJNarrationEngine() = default;

// Setting the present value again emits nothing.
void DJNarrationEngine::setEnabled(bool enabled) {
    if (isEnabled_ == enabled)
        return;
    isEnabled_ = enabled;
    Q_EMIT isEnabledChanged(enabled);
}

}  // namespace corvanel
