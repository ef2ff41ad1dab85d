/*
 * Turns failures of AI requests into text, for people and for logs, and keeps secrets out of that
 * text. An AIError carries a kind, a text, a status code and an endpoint path;
 * localizedDescription() words them in English and what() hands out the same words.
 * errorDescription() takes a caught exception apart by type and gives the interface-language
 * wording. rethrowMasked() passes the texts through maskSecret() and throws again, keeping the
 * type where it can.
 */
#include "ai/AIError.h"

#include "ai/AIFailureText.h"
#include "ai/AccountSecrets.h"
#include "model/FeatureStringKey.h"
#include "model/TransportErrorText.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/net/TransportError.h"
#include "platform/text/JsonDecoding.h"


namespace corvanel {
namespace {

const QString kMask = QStringLiteral("••••");
// A shorter tail than this is not taken for the start of the secret.
constexpr qsizetype kMinMaskedTail = 4;

// The error as a person reads it, in the interface language. What a service
// or a library said stays as it came; the error's own description stays
// English for logs.
QString shownText(const AIError& e) {
    switch (e.kind()) {
        case AIError::Kind::notAvailableOffline:
            // The feature name in text() is left out here; the English description does contain
            // it.
            return localized(FeatureStringKey::aiSettingsErrorNeedsCloud);
        case AIError::Kind::httpStatus: {
            const QString code = QString::number(e.code());
            const QString shown =
                e.endpointPath().isEmpty()
                    ? localized(FeatureStringKey::aiSettingsErrorHTTPStatusNoAddress, {code})
                    : localized(FeatureStringKey::aiSettingsErrorHTTPStatus, {e.endpointPath(), code});
            // The service's words when it sent a JSON error, else its body as it came.
            QString said = serverMessage(e.text());
            // simplified() folds line breaks and runs of spaces, so a body of several lines fits
            // after the sentence. An empty body leaves this empty, and then nothing is quoted.
            if (said.isEmpty())
                said = e.text().simplified();
            return withServiceWords(shown, said);
        }
        case AIError::Kind::transportError:
            return localized(FeatureStringKey::aiSettingsErrorTransport, {e.text()});
        case AIError::Kind::onDeviceUnavailable:
        case AIError::Kind::invalidResponse:
            break;
    }
    return e.localizedDescription();
}

}  // namespace

AIError AIError::notAvailableOffline(const QString& feature) { return AIError(Kind::notAvailableOffline, feature); }
AIError AIError::onDeviceUnavailable(const QString& message) { return AIError(Kind::onDeviceUnavailable, message); }
AIError AIError::invalidResponse(const QString& message) { return AIError(Kind::invalidResponse, message); }
AIError AIError::httpStatus(int code, const QString& body) { return AIError(Kind::httpStatus, body, code); }
AIError AIError::httpStatus(int code, const QString& body, const QString& endpointPath) {
    return AIError(Kind::httpStatus, body, code, endpointPath);
}
AIError AIError::transportError(const QString& underlyingDescription) {
    return AIError(Kind::transportError, underlyingDescription);
}

QString AIError::localizedDescription() const {
    switch (kind_) {
        case Kind::notAvailableOffline:
            return text_ + QStringLiteral(" requires a configured cloud AI provider");
        case Kind::onDeviceUnavailable:
        case Kind::invalidResponse:
            return text_;
        case Kind::httpStatus:
            // Code 404 with the path "/v1/responses" and a blank body gives "HTTP 404 from
            // /v1/responses". Without a path the colon stays, whatever the body.
            if (!endpoint_.isEmpty())
                return QStringLiteral("HTTP ") + QString::number(code_) + QStringLiteral(" from ") + endpoint_ +
                       (text_.trimmed().isEmpty() ? QString() : QStringLiteral(": ") + text_);
            return QStringLiteral("HTTP ") + QString::number(code_) + QStringLiteral(": ") + text_;
        case Kind::transportError:
            return QStringLiteral("AI transport error: ") + text_;
    }
    return text_;
}

const char* AIError::what() const noexcept {
    // The bytes live in the object, so the pointer holds until the next what() call or the end of
    // the exception.
    what_ = localizedDescription().toUtf8();
    return what_.constData();
}

AIError AIError::masked(const QString& secret) const {
    // The path is masked as well as the text, since the descriptions print both.
    return AIError(kind_, maskSecret(text_, secret), code_, maskSecret(endpoint_, secret));
}

QString maskSecret(const QString& text, const QString& secret) {
    const QString key = secret.trimmed();
    // An empty key must not reach replace(), which would put the mask around every character.
    if (key.isEmpty() || text.isEmpty())
        return text;
    QString result = text;
    result.replace(key, kMask);
    // A text cut through the secret ends with its start.
    for (qsizetype n = std::min(key.size() - 1, result.size()); n >= std::min(kMinMaskedTail, key.size()); --n) {
        // The longest start is tried first, so the whole tail goes. With the key "abcdefgh", a
        // text ending in "abcde" fails at n = 7 and 6 and matches at 5; one ending in "abc" stays
        // as it is. Keys of four characters or fewer never get here and are masked only whole.
        if (result.endsWith(QStringView(key).left(n))) {
            result.chop(n);
            result += kMask;
            break;
        }
    }
    return result;
}

QString errorDescription(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        // AIError is itself a std::exception, so its handler has to stand before the general one,
        // which would show the English what() text.
        std::rethrow_exception(error);
    } catch (const AIError& e) {
        return shownText(e);
    } catch (const TransportError& e) {
        return transportErrorText(e.code());
    } catch (const DecodingError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const TransportError& e) {
        // Only type and code count. A cancelled request already wrapped into an AIError is an
        // ordinary failure here.
        return e.code() == TransportError::Code::cancelled;
    } catch (...) {
    }
    return false;
}

void rethrowMasked(const std::exception_ptr& error, const QString& secret) {
    try {
        // The pointer must not be null; unlike the two functions above, this one does not test it.
        std::rethrow_exception(error);
    } catch (const AIError& e) {
        throw e.masked(secret);
    } catch (const DecodingError& e) {
        // The reader's text may quote the body.
        const QString description = e.localizedDescription();
        const QString masked = maskSecret(description, secret);
        // A text without the secret lets the exception go on with its own type; only a changed one
        // becomes an AIError.
        if (masked == description)
            throw;
        throw AIError::invalidResponse(masked);
    } catch (const TransportError&) {
        throw;  // fixed texts
    } catch (const AccountSecretError&) {
        throw;
    } catch (const CancellationError&) {
        // As an AIError, a cancellation would no longer be recognised by isCancellation().
        throw;
    } catch (const std::exception& e) {
        throw AIError::transportError(maskSecret(QString::fromUtf8(e.what()), secret));
    }
}

}  // namespace corvanel
