#include "ui/kit/WindowControls.h"

#include <utility>

namespace corvanel {
namespace {
std::function<WindowControls&()>& sharedProvider() {
    static std::function<WindowControls&()> provider;
    return provider;
}
}  // namespace

WindowControls& WindowControls::shared() {
    Q_ASSERT(sharedProvider());
    return sharedProvider()();
}

void WindowControls::setSharedProvider(std::function<WindowControls&()> provider) {
    sharedProvider() = std::move(provider);
}

}  // namespace corvanel
