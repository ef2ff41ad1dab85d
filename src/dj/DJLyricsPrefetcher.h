#pragma once

#include <QCoro/QCoroTask>
#include <functional>

namespace corvanel {

class Track;

// Fetches the lyrics of planned tracks ahead of time (main thread).
struct DJLyricsPrefetcher {
    std::function<QCoro::Task<void>(const Track&)> loader;
    std::function<bool(const Track&)> needsFetch;
    bool isRunning = false;
};

}  // namespace corvanel
