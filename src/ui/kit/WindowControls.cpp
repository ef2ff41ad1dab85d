/*
 * Holds a plain pointer to the current window manager and a function that can make one. shared()
 * returns the registered manager or makes and registers one, so the maker must be set before the
 * first such call; registered() never makes one.
 */
#include "ui/kit/WindowControls.h"

#include <utility>

namespace corvanel {
namespace {
WindowControls*& registeredControls() {
    static WindowControls* controls = nullptr;
    return controls;
}
std::function<WindowControls&()>& maker() {
    static std::function<WindowControls&()> make;
    return make;
}
}  // namespace

WindowControls* WindowControls::registered() { return registeredControls(); }

void WindowControls::setRegistered(WindowControls* controls) { registeredControls() = controls; }

void WindowControls::unregister(WindowControls* controls) {
    // The comparison keeps a manager that is going away from clearing one registered after it.
    if (registeredControls() == controls)
        registeredControls() = nullptr;
}

WindowControls& WindowControls::shared() {
    if (WindowControls* controls = registeredControls())
        return *controls;
    // qFatal ends the program, so the call below never meets an empty maker.
    if (!maker())
        qFatal("No window manager: the shell installs it at launch");
    WindowControls& made = maker()();
    registeredControls() = &made;
    return made;
}

void WindowControls::setMaker(std::function<WindowControls&()> make) { maker() = std::move(make); }

}  // namespace corvanel
