#pragma once

#include <QString>
#include <functional>
#include <string_view>

class QLoggingCategory;

namespace corvanel {

// The program's console lines ("✅ ...", "❌ ..."): written to standard output
// as plain lines, filtered by Qt logging categories, one per source folder
// ("kavio.player", "kavio.library", ...) named after the file that prints.
// Every category shows warnings and errors by default; QT_LOGGING_RULES
// ("kavio.*=true", "kavio.player.info=true") shows the rest. Lines marked
// "❌" are critical, lines marked "⚠️" or telling a failure are warnings,
// the others info. Tests install a sink to read every line, unfiltered.
class Console {
public:
    // `sourceFile` is the file of the call: the default names it (the same
    // as std::source_location's, which the fuzz build's clang 14 lacks).
    static void print(const QString& line, const char* sourceFile = __builtin_FILE());
    using Sink = std::function<void(const QString&)>;
    // Replaces the output (nullptr restores standard output). Not thread-safe
    // against concurrent prints; install it before the work starts.
    static void setSink(Sink sink);

    // The category of lines printed from `sourceFile` (a path containing
    // "src/<folder>/"); "kavio.app" for any other file.
    static const QLoggingCategory& categoryOf(std::string_view sourceFile);
    // The level a line is printed at: QtCriticalMsg, QtWarningMsg or QtInfoMsg.
    static QtMsgType levelOf(const QString& line);
};

}  // namespace corvanel
