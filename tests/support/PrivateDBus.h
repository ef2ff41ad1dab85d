#pragma once

#include <QProcess>
#include <QString>

namespace corvanel::test {

// A D-Bus daemon of the test's own (session configuration), ended with this
// object. Nothing else on the machine sees it.
class PrivateDBus {
public:
    PrivateDBus();
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    // False when no daemon could be started.
    bool isRunning() const { return !address_.isEmpty(); }
    // The address clients connect to ("unix:path=...").
    QString address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

}  // namespace corvanel::test
