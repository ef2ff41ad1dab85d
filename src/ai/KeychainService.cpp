/*
 * Keeps keys in the secret store as UTF-8 and translates the store's errors into KeychainError.
 * Changes to the AI key's account are announced once the store has accepted them, so a failed save
 * or remove throws without a notification.
 */
#include "ai/KeychainService.h"

#include "ai/CloudAIConfiguration.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/secrets/SecretStore.h"

#include <QStringDecoder>

namespace corvanel {
namespace {

void announceIfAIKey(const QString& account) {
    if (account == CloudAIConfiguration::keychainAccount())
        NotificationCenter::defaultCenter().post(CloudAIConfiguration::apiKeyDidChangeNotification());
}

}  // namespace

QString KeychainError::localizedDescription() const {
    if (kind_ == Kind::invalidData)
        return QStringLiteral("Could not encode the key for Keychain storage.");
    return QStringLiteral("Keychain operation failed with status ") + QString::number(status_) + u'.';
}

const char* KeychainError::what() const noexcept {
    // The bytes are kept in a member because the returned pointer must stay valid after this call;
    // the next call replaces them.
    what_ = localizedDescription().toUtf8();
    return what_.constData();
}

bool isTransmittableKey(const QString& key) {
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        // A valid surrogate pair is one character, so both halves are skipped. A lone half has no
        // UTF-8 form and is refused, as are control characters such as line breaks. An empty key
        // passes.
        if (c.isHighSurrogate() && i + 1 < key.size() && key.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<QString> KeychainService::load(const QString& account) {
    std::optional<QByteArray> bytes;
    try {
        bytes = SecretStore::shared().lookup(account);
    } catch (const SecretStoreError& e) {
        throw KeychainError::secError(e.status());
    }
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*bytes);
    // Bytes that are not valid UTF-8 read as no key at all, the same result as a missing entry.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void KeychainService::save(const QString& account, const QString& value) {
    // Checked before the store is touched, so a refused value leaves the old entry in place.
    if (!isTransmittableKey(value))
        throw KeychainError::invalidData();
    try {
        SecretStore::shared().store(account, value.toUtf8());
    } catch (const SecretStoreError& e) {
        throw KeychainError::secError(e.status());
    }
    announceIfAIKey(account);
}

void KeychainService::remove(const QString& account) {
    try {
        SecretStore::shared().remove(account);
    } catch (const SecretStoreError& e) {
        throw KeychainError::secError(e.status());
    }
    announceIfAIKey(account);
}

bool KeychainService::saveOrDelete(const QString& account, const QString& value) {
    // Trimming comes before the check in save, so a line break pasted after the key does no harm
    // here, whereas save itself would refuse it. A value of blanks alone removes the entry and
    // returns false.
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        remove(account);
        return false;
    }
    save(account, trimmed);
    return true;
}

}  // namespace corvanel
