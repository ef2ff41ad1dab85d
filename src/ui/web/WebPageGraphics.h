#pragma once

#include <QtGlobal>

namespace corvanel {

// Web pages are drawn in software unless a Qt Quick backend is chosen from
// outside (QT_QUICK_BACKEND, QSG_RHI_BACKEND); only then do they draw with
// OpenGL and need the application's contexts shared from its start.
inline bool webPagesDrawInSoftware() {
    return qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

}  // namespace corvanel
