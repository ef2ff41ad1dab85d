#pragma once

#include "platform/dispatch/SerialQueue.h"

#include <memory>
#include <utility>

namespace corvanel {

// The DJ objects belong to the main thread: when the last reference goes
// away elsewhere, their destructor is handed to the main thread.
struct MainThreadDeleter {
    template <class T>
    void operator()(T* object) const {
        if (!object)
            return;
        if (isMainThread())
            delete object;
        else
            runOnMain([object] { delete object; });
    }
};

template <class T, class... Args>
std::shared_ptr<T> makeMainThreadShared(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), MainThreadDeleter{});
}

}  // namespace corvanel
