#include "ui/web/engine/WebPaneBridge.h"

namespace corvanel {
namespace {

// A little over the 64 KiB the application accepts, so that the size check
// there still sees (and refuses) a body just past it.
constexpr qsizetype kMaximumCharacters = 256 * 1024;

}  // namespace

WebPaneBridge::WebPaneBridge(QStringList handlerNames, Deliver deliver, QObject* parent)
    : QObject(parent), handlerNames_(std::move(handlerNames)), deliver_(std::move(deliver)) {}

void WebPaneBridge::post(const QString& handler, const QString& body) {
    if (!handlerNames_.contains(handler) || body.size() > kMaximumCharacters || !deliver_)
        return;
    deliver_(handler, body);
}

}  // namespace corvanel
