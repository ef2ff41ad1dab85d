#include "library/CloudDownloadWaiter.h"

#include "platform/files/CloudItemProvider.h"

#include <QTimer>

namespace corvanel {
namespace {

class SystemCloudDownloadWaiter final : public CloudDownloadWaiter {
public:
    bool needsDownload(const QUrl& url) const override {
        return url.isLocalFile() && CloudItemProvider::shared().needsDownload(url.toLocalFile());
    }
    void waitForDownload(const QUrl& url, const Configuration&, std::function<void(bool)> completion) override {
        // No desktop provider downloads on demand: report at once what the
        // file looks like now.
        const bool downloaded = !needsDownload(url);
        QTimer::singleShot(0, [completion = std::move(completion), downloaded] {
            if (completion)
                completion(downloaded);
        });
    }
};

}  // namespace

CloudDownloadWaiter& CloudDownloadWaiter::system() {
    static SystemCloudDownloadWaiter waiter;
    return waiter;
}

}  // namespace corvanel
