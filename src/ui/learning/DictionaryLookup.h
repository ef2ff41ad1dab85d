#pragma once
// Hands a word to the desktop's dictionary application. There is no system
// dictionary service here: GoldenDict, when it is on PATH, is started with
// the term as its one argument (never through a shell). Without it the
// lookup is unavailable and the button that offers it says why.

#include <QString>
#include <QStringList>
#include <functional>

namespace corvanel {

class DictionaryLookup {
public:
    static constexpr int kMaximumTermLength = 1024;
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    using Finder = std::function<QString()>;

    // The dictionary program's path; empty when none is installed.
    static QString program();
    static bool isAvailable() { return !program().isEmpty(); }
    // The term as it is handed over: trimmed, at most kMaximumTermLength
    // characters, without leading dashes (never read as an option); empty
    // when nothing is left.
    static QString sanitizedTerm(const QString& term);
    // Starts the dictionary for the term; false when unavailable or refused.
    static bool open(const QString& term);
    // The tooltip of a disabled lookup button.
    static QString unavailableReason();

    // Tests: where the program is found and how it is started.
    static void setFinder(Finder finder);
    static void setLauncher(Launcher launcher);
};

}  // namespace corvanel
