#pragma once

namespace corvanel {

// How a toast is styled.
enum class ToastType { success, error, warning, info };

}  // namespace corvanel
