#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

// One message a page script posted through our bridge: the handler name, the
// body (sent as JSON text), and where it came from. The bridge exists in the
// main frame only; the origin host is that of the page's own address.
struct WebScriptMessage {
    static constexpr qsizetype kMaximumBodyBytes = 65536;

    QString handler;
    QJsonValue body;
    bool isMainFrame = true;
    QString originHost;

    // Nothing when the handler is not one of the page's, or the body is
    // longer than 64 KiB or not JSON.
    static std::optional<WebScriptMessage> decode(const QString& handler, const QString& bodyJSON,
                                                  const QStringList& pageHandlers, bool isMainFrame,
                                                  const QString& originHost);
};

}  // namespace corvanel
