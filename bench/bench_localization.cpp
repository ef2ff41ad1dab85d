// Interface-text lookups: what a window pays per text, against a bare hash
// read of the same keys.
#include "BenchSupport.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/FeatureStringKey.h"
#include "model/translations/TranslationTables.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>

using namespace corvanel;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// Best of several rounds, in nanoseconds per call.
template <class Body>
double nanosecondsPerCall(int calls, Body body) {
    // The start value lies far above any real measurement, so the first of the seven rounds
    // replaces it.
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            body(i);
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        // Interruptions by other processes only lengthen a round, so the smallest mean comes
        // closest to the cost of the body itself.
        best = std::min(best, elapsed.count() / calls);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);
    // Set before the first call of LocalizationManager::shared() below, so the manager is created
    // with Japanese already chosen.
    SettingsManager::shared().setAppLanguage(u"ja"_s);

    // These are peak values, so their difference shows growth beyond the earlier peak and stays 0
    // if creation fits below it.
    const long rssBefore = bench::peakRssKiB();
    const auto createStart = Clock::now();
    LocalizationManager& manager = LocalizationManager::shared();
    const std::chrono::duration<double, std::milli> created = Clock::now() - createStart;
    bench::report("l10n.manager.create.ms", created.count());
    bench::report("l10n.manager.rss.kib", static_cast<double>(bench::peakRssKiB() - rssBefore));

    QStringList keys;
    // The keys are converted to QString here, outside the timed loops, so both lookups pay for
    // reading only.
    for (const auto& pair : translations::pairs(SupportedLanguage::english))
        keys << QString::fromLatin1(pair.key);
    const auto count = static_cast<int>(keys.size());
    const QHash<QString, QString>& japanese = translations::table(SupportedLanguage::japanese);
    constexpr int kCalls = 200000;

    // The modulo walks through all keys again and again, which needs a non-empty table.
    // DoNotOptimize keeps the compiler from dropping the unused result.
    const double bare =
        nanosecondsPerCall(kCalls, [&](int i) { benchmark::DoNotOptimize(japanese.value(keys[i % count])); });
    const double lookup =
        nanosecondsPerCall(kCalls, [&](int i) { benchmark::DoNotOptimize(manager.localizedString(keys[i % count])); });
    const auto cases = allCases<FeatureStringKey>();
    const double typed = nanosecondsPerCall(kCalls, [&](int i) {
        benchmark::DoNotOptimize(manager.localizedString(cases[static_cast<std::size_t>(i) % cases.size()]));
    });
    // Built once in advance, so the timing covers the lookup and the filling but not the making of
    // the list.
    const QStringList arguments{u"Road Trip"_s, u"12"_s};
    const double filled = nanosecondsPerCall(kCalls, [&](int) {
        benchmark::DoNotOptimize(manager.localizedString(u"playlist.toast.duplicates"_s, arguments));
    });

    bench::report("l10n.hash.ns", bare);
    bench::report("l10n.lookup.ns", lookup);
    bench::report("l10n.lookup.ratio", lookup / bare);
    bench::report("l10n.lookup.typed.ns", typed);
    bench::report("l10n.fill.ns", filled);
    return 0;
}
