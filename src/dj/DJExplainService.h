/*
 * Bundles the sources an explanation draws on; it has no logic of its own.
 */
#pragma once

#include "dj/DJWorkContext.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class DJSongUnderstandingCache;
class TasteStore;
class Track;

// Explains a track to the listener.
struct DJExplainService {
    std::shared_ptr<DJSongUnderstandingCache> understandingCache;
    QString providerModel;
    // Empty until assigned, like workContextProvider; calling an empty std::function throws
    // std::bad_function_call, so set both before use.
    std::function<std::optional<QString>(const Track&)> lyricsTextProvider;  // main thread
    std::shared_ptr<TasteStore> tasteStore;
    std::function<DJWorkContext()> workContextProvider;
};

}  // namespace corvanel
