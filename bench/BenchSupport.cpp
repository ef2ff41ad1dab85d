#include "BenchSupport.h"

#include <QDir>
#include <cstdio>
#include <sys/resource.h>

namespace corvanel::bench {

void report(const char* name, double value) {
    std::printf("BENCH %s %.6g\n", name, value);
    std::fflush(stdout);
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TempHome::TempHome() {
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString p = dir_.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(p);
        qputenv(var, QFile::encodeName(p));
    }
}

}  // namespace corvanel::bench
