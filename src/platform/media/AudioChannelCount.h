#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// The channel count of the first audio stream of a local file, read from its
// headers with TagLib; none when the file cannot be read. Blocks on disk:
// call it off the main thread.
std::optional<int> audioChannelCount(const QString& path);

}  // namespace corvanel
