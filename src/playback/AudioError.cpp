/*
 * Spells a playback error as text: the bare case name, or the name with its quoted message.
 */
#include "playback/AudioError.h"

namespace corvanel {

QString AudioError::caseName() const {
    switch (case_) {
    case Case::loadFailed:
        return QStringLiteral("loadFailed");
    case Case::audioFileError:
        return QStringLiteral("audioFileError");
    case Case::fileNotFound:
        return QStringLiteral("fileNotFound");
    case Case::unsupportedFormat:
        return QStringLiteral("unsupportedFormat");
    case Case::decodeFailed:
        return QStringLiteral("decodeFailed");
    case Case::invalidURL:
        return QStringLiteral("invalidURL");
    case Case::engineNotRunning:
        return QStringLiteral("engineNotRunning");
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn about
    // an unhandled case.
    return QString();
}

QString AudioError::description() const {
    if (!hasText())
        return caseName();
    QString quoted = text_;
    // Backslashes go first, otherwise those added before quotes would be doubled.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return caseName() + QStringLiteral("(\"") + quoted + QStringLiteral("\")");
}

}  // namespace corvanel
