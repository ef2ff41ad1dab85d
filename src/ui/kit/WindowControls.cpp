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
    if (!sharedProvider())
        qFatal("No window manager: the shell installs it at launch");
    return sharedProvider()();
}

void WindowControls::setSharedProvider(std::function<WindowControls&()> provider) {
    sharedProvider() = std::move(provider);
}

}  // namespace corvanel
