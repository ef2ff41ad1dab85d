#pragma once

#include <QString>
#include <functional>

namespace corvanel {

// The program's console lines ("✅ ...", "❌ ..."): written to standard output.
// Tests install a sink to read them.
class Console {
public:
    static void print(const QString& line);
    using Sink = std::function<void(const QString&)>;
    // Replaces the output (nullptr restores standard output). Not thread-safe
    // against concurrent prints; install it before the work starts.
    static void setSink(Sink sink);
};

}  // namespace corvanel
