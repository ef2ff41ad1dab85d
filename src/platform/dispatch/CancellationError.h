#pragma once

#include <exception>

namespace corvanel {

// Thrown by work that stopped because its cancellation token was cancelled.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// Whether `error` is a CancellationError.
inline bool isCancellationError(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace corvanel
