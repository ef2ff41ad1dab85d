/*
 * A URL that is not local gives false without the provider being asked.
 */
#include "library/CloudImportHandler.h"

#include "platform/files/CloudItemProvider.h"

namespace corvanel {

bool LocalCloudImportHandler::needsDownload(const QUrl& url) {
    return url.isLocalFile() && CloudItemProvider::shared().needsDownload(url.toLocalFile());
}

}  // namespace corvanel
