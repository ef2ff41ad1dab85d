/*
 * Turns an error into its log text; only a failed extraction adds its reason.
 */
#include "model/MetadataError.h"

namespace corvanel {

QString MetadataError::debugDescription() const {
    switch (code) {
        case Code::extractionFailed:
            return QStringLiteral("extractionFailed(%1)").arg(reason);
        case Code::fileNotFound:
            return QStringLiteral("fileNotFound");
        case Code::invalidURL:
            return QStringLiteral("invalidURL");
        case Code::unsupportedFormat:
            return QStringLiteral("unsupportedFormat");
    }
    // Reached only by a value outside the enum.
    return {};
}

}  // namespace corvanel
