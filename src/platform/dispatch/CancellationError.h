#pragma once

#include <exception>

namespace corvanel {

// Thrown by work that stopped because its cancellation token was cancelled.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

}  // namespace corvanel
