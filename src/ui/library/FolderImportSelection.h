#pragma once

#include "library/FolderPlaylistCandidate.h"

#include <QList>
#include <QUrl>
#include <QUuid>

namespace corvanel {

// The folders offered after a folder import: one proposed playlist per
// subfolder holding media.
struct FolderImportSelection {
    QUuid id = QUuid::createUuid();
    QUrl rootURL;
    QList<FolderPlaylistCandidate> candidates;
};

}  // namespace corvanel
