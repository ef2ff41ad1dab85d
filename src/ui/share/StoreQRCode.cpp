/*
 * Encodes a byte string as a QR picture and keeps one such picture for the process. The picture
 * and its once flag are function-local statics, so they come into being at first use. Both
 * shared() and the test setter go through that flag before they touch the picture.
 */
#include "ui/share/StoreQRCode.h"

#include <qrencode.h>

#include <mutex>

#ifndef CORVANEL_SHARE_PAGE_URL
#define CORVANEL_SHARE_PAGE_URL ""
#endif

namespace corvanel {

namespace {
QImage& storage() {
    static QImage image;
    return image;
}
std::once_flag& once() {
    static std::once_flag flag;
    return flag;
}
}  // namespace

QByteArray StoreQRCode::pageAddress() { return QByteArrayLiteral(CORVANEL_SHARE_PAGE_URL); }

QImage StoreQRCode::make(const QByteArray& message) {
    if (message.isEmpty() || message.size() > 2000)
        return {};
    QRcode* code = QRcode_encodeData(int(message.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                                     0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int modules = code->width;
    QImage image(modules * kModulePixels, modules * kModulePixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Only bit 0 says whether a module is dark; the library keeps other marks in the
            // higher bits.
            if (!(code->data[y * modules + x] & 1))
                continue;
            for (int dy = 0; dy < kModulePixels; ++dy) {
                QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y * kModulePixels + dy));
                std::fill_n(row + x * kModulePixels, kModulePixels, qRgba(0, 0, 0, 255));
            }
        }
    }
    QRcode_free(code);
    return image;
}

const QImage& StoreQRCode::shared() {
    std::call_once(once(), [] { storage() = make(pageAddress()); });
    return storage();
}

void StoreQRCode::setSharedForTesting(const QImage& image) {
    // Uses up the flag first, so a later shared() finds it spent and cannot replace this picture.
    std::call_once(once(), [] {});
    storage() = image;
}

}  // namespace corvanel
