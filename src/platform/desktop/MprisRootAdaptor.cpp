/*
 * Forwards the bus's Raise and Quit calls to the application's handlers, if set.
 */
#include "platform/desktop/MprisRootAdaptor.h"

namespace corvanel {

MprisRootAdaptor::MprisRootAdaptor(QObject* holder) : QDBusAbstractAdaptor(holder) {}

void MprisRootAdaptor::Raise() {
    if (raise_)
        raise_();
}

void MprisRootAdaptor::Quit() {
    if (quit_)
        quit_();
}

}  // namespace corvanel
