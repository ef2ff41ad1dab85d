/*
 * Holds the process-wide haptics object, created on first use and made anew after setShared() has
 * been given null.
 */
#include "ui/player/Haptics.h"

namespace corvanel {
namespace {

std::unique_ptr<Haptics>& slot() {
    static std::unique_ptr<Haptics> instance;
    return instance;
}

}  // namespace

Haptics& Haptics::shared() {
    if (!slot())
        slot() = std::make_unique<Haptics>();
    return *slot();
}

void Haptics::setShared(std::unique_ptr<Haptics> haptics) { slot() = std::move(haptics); }

}  // namespace corvanel
