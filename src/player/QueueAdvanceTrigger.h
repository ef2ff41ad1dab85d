#pragma once

namespace corvanel {

// Why the queue advances.
enum class QueueAdvanceTrigger { user, automatic, afterFailure };

}  // namespace corvanel
