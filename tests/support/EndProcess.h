#pragma once

#include <QProcess>

namespace corvanel::test {

// Ends a helper process the test started: asks it to terminate, kills it
// when it does not within a few seconds.
inline void endProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace corvanel::test
