#pragma once

#include <QByteArray>
#include <QImage>

namespace corvanel {

// The code on every card that leads to the player's page: made once per
// process from the build's page address (none when the address is empty or
// cannot be encoded, and then never tried again).
class StoreQRCode {
public:
    static constexpr int kModulePixels = 12;

    // Level M, 12 pixels a module, opaque black on transparent; null on failure.
    static QImage make(const QByteArray& message);
    // The process's code (null: no tile on the cards).
    static const QImage& shared();
    // The page address the build was configured with (may be empty).
    static QByteArray pageAddress();
    // Replaces the process's code (tests).
    static void setSharedForTesting(const QImage& image);
};

}  // namespace corvanel
