#pragma once

#include <QString>
#include <QTemporaryDir>

namespace corvanel::bench {

// Prints one result line and keeps it for results.txt.
void report(const char* name, double value);
// Peak resident set size of this process so far, in KiB.
long peakRssKiB();
// Points XDG folders at a temporary folder for the run.
class TempHome {
public:
    TempHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace corvanel::bench
