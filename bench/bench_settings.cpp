// Settings: what a change costs the main thread (the change plus the next
// turn of its event loop, where QSettings used to write and fsync the file),
// and how many writes a burst of changes makes.
#include "BenchSupport.h"

#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>
#include <chrono>
#include <vector>

using namespace corvanel;

namespace {

// A settings file of the size the program keeps.
template <class Settings>
void fill(Settings& settings) {
    for (int i = 0; i < 100; ++i)
        settings.setValue(QStringLiteral("group%1/key%2").arg(i % 7).arg(i), QStringLiteral("value number %1").arg(i));
}

template <class Settings>
double mainThreadMicroseconds(Settings& settings, int rounds) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        settings.setValue(QStringLiteral("volume"), 0.5 + i * 0.001);
        QCoreApplication::processEvents();
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // Changes a few times a second, as a slider or toggles do.
        if (i % 10 == 9)
            QThread::msleep(30);
    }
    return bench::median(samples);
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);

    {
        QSettings plain(home.path() + QStringLiteral("/plain.conf"), QSettings::IniFormat);
        fill(plain);
        plain.sync();
        bench::report("settings.qsettings_set_main_us", mainThreadMicroseconds(plain, 100));
    }

    UserDefaults defaults(home.path() + QStringLiteral("/Corvanel.conf"));
    fill(defaults);
    defaults.sync();
    bench::report("settings.set_main_us", mainThreadMicroseconds(defaults, 400));

    // What a write costs the worker, measured where sync() waits for it.
    std::vector<double> writes;
    for (int i = 0; i < 20; ++i) {
        defaults.setValue(QStringLiteral("volume"), 0.25 + i * 0.01);
        const auto start = std::chrono::steady_clock::now();
        defaults.sync();
        writes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    bench::report("settings.write_ms", bench::median(writes));

    // A hundred changes in a row, left to the worker.
    defaults.sync();
    const quint64 before = defaults.fileWriteCount();
    for (int i = 0; i < 100; ++i)
        defaults.setValue(QStringLiteral("burst%1").arg(i), i);
    const auto deadline = std::chrono::steady_clock::now() + 3 * UserDefaults::kCoalescing;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    defaults.sync();
    bench::report("settings.burst_100.writes", double(defaults.fileWriteCount() - before));
    return 0;
}
