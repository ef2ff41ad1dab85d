/*
 * Turns the parts of a posted script message into a WebScriptMessage, or into nothing when the
 * handler, size or JSON test fails.
 */
#include "web/WebScriptMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace corvanel {

std::optional<WebScriptMessage> WebScriptMessage::decode(const QString& handler, const QString& bodyJSON,
                                                         const QStringList& pageHandlers, bool isMainFrame,
                                                         const QString& originHost) {
    if (!pageHandlers.contains(handler))
        return std::nullopt;
    const QByteArray utf8 = bodyJSON.toUtf8();
    // Counted in UTF-8 bytes, not characters, and before parsing: 65536 pass, 65537 do not.
    if (utf8.size() > kMaximumBodyBytes)
        return std::nullopt;
    // Wrapped so that a bare string or number parses too.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + utf8 + QByteArray("]"), &error);
    // The count catches bodies that are valid only inside the brackets: an empty body gives 0
    // elements, "1,2" gives 2.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    WebScriptMessage message;
    message.handler = handler;
    message.body = document.array().at(0);
    message.isMainFrame = isMainFrame;
    message.originHost = originHost.toLower();
    return message;
}

}  // namespace corvanel
