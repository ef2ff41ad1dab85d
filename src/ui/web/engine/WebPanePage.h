#pragma once

#include "web/WebDiscoveryPageKit.h"

#include <QWebEnginePage>
#include <functional>

namespace corvanel {

// A page whose every navigation is put to the pane's rule first.
class WebPanePage : public QWebEnginePage {
    Q_OBJECT
public:
    using Accept = std::function<bool(const QUrl&, WebNavigationType, bool isMainFrame)>;
    WebPanePage(QWebEngineProfile* profile, Accept accept, QObject* parent = nullptr);

    static WebNavigationType navigationType(NavigationType type);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    Accept accept_;
};

}  // namespace corvanel
