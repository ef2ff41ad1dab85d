/*
 * Reads, writes and removes secrets by account in the system's secret store, behind a cache for
 * the session. load() asks the store only when the cache has no answer; save() and remove() change
 * the store first, then the cache, and then may announce the change. The cache mutex is not held
 * during store calls, so an epoch count shows whether something changed meanwhile. Store errors
 * leave as AccountSecretError with a status number.
 */
#include "ai/AccountSecrets.h"

#include "ai/CloudAIConfiguration.h"
#include "model/LocalizationManager.h"
#include "model/translations/TranslationTables.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/secrets/SecretStore.h"

#include <QHash>
#include <QStringDecoder>
#include <atomic>
#include <mutex>

// Status numbers pass from one error type to the other unconverted, so these constants must stay
// equal.
static_assert(corvanel::AccountSecretError::kNoDefaultCollection == corvanel::SecretStoreError::kNoDefaultCollection);
static_assert(corvanel::AccountSecretError::kUserCanceled == corvanel::SecretStoreError::kUserCanceled);
static_assert(corvanel::AccountSecretError::kNoPrompt == corvanel::SecretStoreError::kNoPrompt);
static_assert(corvanel::AccountSecretError::kLocked == corvanel::SecretStoreError::kInteractionNotAllowed);

namespace corvanel {
namespace {

// What was read or written per account, for the session. Reading the key
// is a D-Bus round trip to the Secret Service; it changes only through us.
struct KeyCache {
    std::mutex mutex;
    quint64 storeGeneration = 0;
    bool valid = false;
    quint64 epoch = 0;  // moves on with every change, so a read that raced one is not kept
    // An absent account has not been read yet; an account with an empty optional is known to have
    // no usable value.
    QHash<QString, std::optional<QString>> values;
    QHash<QString, QHash<QString, QString>> attributes;

    // Forgets everything when the store itself was replaced.
    void checkStoreLocked() {
        // The caller must hold the mutex. The epoch moves too, so that a read begun on the former
        // store is not kept for the new one.
        const quint64 generation = SecretStore::generation();
        if (!valid || storeGeneration != generation) {
            values.clear();
            attributes.clear();
            storeGeneration = generation;
            valid = true;
            ++epoch;
        }
    }
    void set(const QString& account, const std::optional<QString>& value, const QHash<QString, QString>& extra) {
        std::lock_guard lock(mutex);
        checkStoreLocked();
        ++epoch;
        values.insert(account, value);
        attributes.insert(account, extra);
    }
    void forget(const QString& account) {
        std::lock_guard lock(mutex);
        // Moving the epoch keeps a load() already under way from putting the forgotten value back.
        ++epoch;
        values.remove(account);
        attributes.remove(account);
    }
};

KeyCache& keyCache() {
    static KeyCache cache;
    return cache;
}

void announceIfAIKey(const QString& account) {
    if (account == CloudAIConfiguration::secretAccount())
        NotificationCenter::defaultCenter().post(CloudAIConfiguration::apiKeyDidChangeNotification());
}

}  // namespace

QString AccountSecretError::localizedDescription() const {
    // The general text stands unless a case below matches. Invalid data is tested first, by kind,
    // and the rest by status number.
    const char* key = "ios.aiSettings.keyringFailed";
    if (kind_ == Kind::invalidData)
        key = "ios.aiSettings.keyringInvalidData";
    else if (status_ == kNoDefaultCollection)
        key = "ios.aiSettings.keyringNoDefaultCollection";
    else if (status_ == kUserCanceled)
        key = "ios.aiSettings.keyringPromptClosed";
    else if (status_ == kLocked)
        key = "ios.aiSettings.keyringLocked";
    else if (status_ == kLockedNoPrompt)
        key = "ios.aiSettings.keyringLockedNoPrompt";
    const QStringList arguments{QString::number(status_)};
    // The interface language is the main thread's to read.
    if (isMainThread())
        return LocalizationManager::shared().localizedString(QString::fromLatin1(key), arguments);
    // Other threads get the English text straight from its table, whatever the interface language.
    return LocalizationManager::fillPlaceholders(
        translations::table(SupportedLanguage::english).value(QString::fromLatin1(key)), arguments);
}

const char* AccountSecretError::what() const noexcept {
    what_ = localizedDescription().toUtf8();
    return what_.constData();
}

bool isTransmittableKey(const QString& key) {
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        // A proper pair is one character beyond U+FFFF, so both halves are stepped over together.
        if (c.isHighSurrogate() && i + 1 < key.size() && key.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // A surrogate without its partner has no UTF-8 form and would be stored as something else.
        // Control characters include tabs and line breaks. An empty key passes.
        if (c.isSurrogate() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<QString> AccountSecrets::load(const QString& account) {
    KeyCache& cache = keyCache();
    quint64 epoch = 0;
    {
        std::lock_guard lock(cache.mutex);
        cache.checkStoreLocked();
        const auto it = cache.values.constFind(account);
        // A remembered absence is an answer as well, and saves asking the store again.
        if (it != cache.values.constEnd())
            return *it;
        // Noted under the lock and before the store is asked, for the comparison after the answer.
        epoch = cache.epoch;
    }
    std::optional<StoredSecret> item;
    try {
        item = SecretStore::shared().lookupItem(account);
    } catch (const SecretStoreError& e) {
        // Not kept: a locked or absent store may answer later.
        throw AccountSecretError::secError(e.status());
    }
    std::optional<QString> text;
    if (item) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(item->value);
        // Decoding takes place as the result is assigned, so the error can be asked for only
        // afterwards. Bytes that are not UTF-8 count as no value.
        if (decoder.hasError())
            text.reset();
    }
    std::lock_guard lock(cache.mutex);
    cache.checkStoreLocked();
    // If the epoch was 5 at the start and a save() made it 6, this result is returned but not
    // kept, as it would cover the newer value.
    if (cache.epoch == epoch) {
        cache.values.insert(account, text);
        cache.attributes.insert(account, item ? item->attributes : QHash<QString, QString>());
    }
    return text;
}

std::optional<QString> AccountSecrets::attribute(const QString& account, const QString& name) {
    // Called for its effect of filling the attributes; its exceptions pass on to the caller.
    load(account);
    KeyCache& cache = keyCache();
    std::lock_guard lock(cache.mutex);
    const auto it = cache.attributes.constFind(account);
    if (it == cache.attributes.constEnd() || !it->contains(name))
        return std::nullopt;
    return it->value(name);
}

void AccountSecrets::save(const QString& account, const QString& value, bool announce,
                          const QHash<QString, QString>& attributes) {
    // Checked before the store is touched, so a refused value leaves the saved one as it was.
    if (!isTransmittableKey(value))
        throw AccountSecretError::invalidData();
    try {
        SecretStore::shared().store(account, value.toUtf8(), attributes);
    } catch (const SecretStoreError& e) {
        keyCache().forget(account);  // the item may or may not have changed
        throw AccountSecretError::secError(e.status());
    }
    // The cache is set before the announcement, so a listener that loads the key at once gets the
    // new value.
    keyCache().set(account, value, attributes);
    if (announce)
        announceIfAIKey(account);
}

void AccountSecrets::remove(const QString& account, bool announce) {
    try {
        SecretStore::shared().remove(account);
    } catch (const SecretStoreError& e) {
        keyCache().forget(account);
        throw AccountSecretError::secError(e.status());
    }
    // Records the absence, so the next load() need not ask the store.
    keyCache().set(account, std::nullopt, {});
    if (announce)
        announceIfAIKey(account);
}

bool AccountSecrets::saveOrDelete(const QString& account, const QString& value, bool announce,
                                  const QHash<QString, QString>& attributes) {
    // Only the trimmed form is stored, and a blank value means removal. The result tells whether a
    // value is now saved.
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        remove(account, announce);
        return false;
    }
    save(account, trimmed, announce, attributes);
    return true;
}

void AccountSecrets::unlock(const QString& account) {
    // One prompt at a time: a caller that waited for another's prompt takes
    // its outcome rather than asking again.
    static std::mutex promptMutex;
    static std::atomic<quint64> promptsAnswered{0};
    static int lastStatus = 0;  // under promptMutex
    // Read before waiting for the lock. If two callers both see 3 and the first finishes its
    // prompt, the count is 4 when the second gets in, so that one returns or throws by lastStatus.
    const quint64 answeredBefore = promptsAnswered.load();
    std::lock_guard lock(promptMutex);
    if (promptsAnswered.load() != answeredBefore) {
        if (lastStatus != 0)
            throw AccountSecretError::secError(lastStatus);
        return;
    }
    int status = 0;
    try {
        SecretStore::shared().unlock(account);
    } catch (const SecretStoreError& e) {
        // A closed prompt or a missing one leaves the item locked, so both are reported as forms
        // of locked rather than as a cancellation.
        status = e.status() == SecretStoreError::kUserCanceled ? AccountSecretError::kLocked
                 : e.status() == SecretStoreError::kNoPrompt    ? AccountSecretError::kLockedNoPrompt
                                                                 : e.status();
    }
    // Success is recorded as 0 as well. The outcome and the count are set before the throw below,
    // so that waiting callers find them after a failure too.
    lastStatus = status;
    ++promptsAnswered;
    keyCache().forget(account);  // read again, unlocked or not
    if (status != 0)
        throw AccountSecretError::secError(status);
}

void AccountSecrets::createDefaultCollection() {
    try {
        // The cache needs no change here: failed loads are never kept, so the next load() asks the
        // store again.
        SecretStore::shared().createDefaultCollection();
    } catch (const SecretStoreError& e) {
        throw AccountSecretError::secError(e.status());
    }
}

}  // namespace corvanel
