/*
 * Words a failed request to the AI service for the user, naming the address it went to.
 * cloudFailureText() picks the sentence by exception type and transport code. serverMessage()
 * finds the service's own words in a JSON body, and withServiceWords() adds them in quotation
 * marks. Failures without a sentence here go to errorDescription().
 */
#include "ai/AIFailureText.h"

#include "ai/AIError.h"
#include "ai/CloudTransport.h"
#include "model/LocalizationManager.h"
#include "model/TextDirection.h"
#include "platform/net/TransportError.h"

#include <QUrl>

namespace corvanel {
namespace {

QString filled(const char* key, const QStringList& arguments) {
    return LocalizationManager::fillPlaceholders(
        LocalizationManager::shared().localizedString(QString::fromLatin1(key)), arguments);
}

QString withoutTrailingSlash(QString text) {
    // Removes every slash at the end, so "/v1//" becomes "/v1".
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

}  // namespace

QString withServiceWords(const QString& sentence, const QString& said) {
    if (said.isEmpty())
        return sentence;
    // Quoted words of the other direction keep their quotes around them.
    return sentence + u' ' +
           TextDirection::isolated(QStringLiteral("“") + said + QStringLiteral("”"),
                                   TextDirection::of(sentence, Qt::LayoutDirectionAuto));
}

QString serverMessage(const QString& body) {
    try {
        const json::Json value = json::parse(body.toUtf8());
        // Valid JSON alone is not enough: an array, or an object with neither member, gives no
        // message.
        if (!value.is_object() || (!value.contains("error") && !value.contains("message")))
            return {};
        const QString message = streamErrorMessage(value).simplified();
        // Text that opens with a brace is JSON rather than a sentence, so it is not quoted.
        return message.startsWith(u'{') ? QString() : message;
    } catch (...) {
    }
    // A body that does not parse, such as an HTML page, ends here and counts as no message.
    return {};
}

QString cloudFailureText(const std::exception_ptr& failure, const QString& baseURL) {
    const QString base = withoutTrailingSlash(baseURL.trimmed());
    try {
        std::rethrow_exception(failure);
    } catch (const AIError& e) {
        if (e.kind() == AIError::Kind::httpStatus) {
            // The endpoint's path is the whole path the request went to.
            QUrl address(base);
            // Replaces the base path instead of adding to it: "/v1" with the endpoint
            // "/v1/responses" gives "/v1/responses", not "/v1/v1/responses".
            if (!e.endpointPath().isEmpty() && address.isValid())
                address.setPath(e.endpointPath());
            const QString text = filled("ios.aiSettings.errorHTTPStatus",
                                        {address.isValid() ? address.toString() : base, QString::number(e.code())});
            return withServiceWords(text, serverMessage(e.text()));
        }
    } catch (const TransportError& e) {
        switch (e.code()) {
            case TransportError::Code::cannotConnectToHost:
                return filled("ios.aiSettings.errorNoServer", {base});
            case TransportError::Code::cannotFindHost:
                return filled("ios.aiSettings.errorHostNotFound", {base});
            case TransportError::Code::timedOut:
                return filled("ios.aiSettings.errorTimedOut", {base});
            case TransportError::Code::cancelled:
                // A cancellation says nothing about the server, so it leaves the switch for the
                // general description.
                break;
            default:
                return filled("ios.aiSettings.errorUnreachable", {base});
        }
    } catch (...) {
    }
    return errorDescription(failure);
}

}  // namespace corvanel
