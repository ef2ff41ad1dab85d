#pragma once

#include <memory>

namespace corvanel {

// Tactile feedback. Desktops here have none: the real one does nothing; tests
// install a counting one.
class Haptics {
public:
    virtual ~Haptics() = default;
    // The alignment pattern, played before a mode or window toggle.
    virtual void performAlignment() {}

    static Haptics& shared();
    // Replaces the process-wide instance (tests); nullptr restores the no-op.
    static void setShared(std::unique_ptr<Haptics> haptics);
};

}  // namespace corvanel
