/*
 * Runs keyring and speech-model work on pool threads and brings the results back to the main
 * thread, where all members are read and written. Probes, listings, imports and removals go
 * through runOnWorker, whose answer is dropped once the object is gone. changeKey posts to the
 * application object instead, because a saved key must be recorded even then. Generation counters
 * discard answers overtaken by a newer request, and an import or removal ends by starting a fresh
 * listing.
 */
#include "ui/preferences/LearningAIPreferencesTasks.h"

#include "ai/AccountSecrets.h"
#include "ai/CloudAIConfiguration.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsChanges.h"
#include "platform/speech/PocketSphinxEngine.h"
#include "platform/speech/SpeechAuthorization.h"
#include "platform/speech/SpeechModelInventory.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

namespace corvanel {
namespace {

// Runs `work` on a worker and hands its result to `done` on the main thread,
// unless `owner` has gone by then.
template <typename Work, typename Done>
void runOnWorker(QObject* owner, Work work, Done done) {
    using Result = decltype(work());
    // The watcher belongs to the owner, so destroying the owner also ends the delivery. The work
    // itself is not cancelled and may run on, so it must hold copies of what it needs and never a
    // pointer to the owner.
    auto* watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)] {
        // The deletion waits for the event loop, so the result can still be read on the next line.
        watcher->deleteLater();
        done(watcher->result());
    });
    // Set only after the connection is made, so that even work that finishes at once is reported.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace

LearningAIPreferencesTasks::LearningAIPreferencesTasks(SpeechServices speech, QObject* parent)
    : QObject(parent), speech_(std::move(speech)) {
    // Gaps in the services are filled here once, so the tasks below can use both without checking
    // them.
    if (!speech_.inventory)
        speech_.inventory = std::make_shared<SpeechModelInventory>();
    if (!speech_.builtInLocales)
        speech_.builtInLocales = [] { return PocketSphinxEngine::shared()->locales(); };
    // The consent also changes where transcription asks for it.
    const QPointer<LearningAIPreferencesTasks> self(this);
    // The listener only queues a call to the main thread and leaves the look at self to that call.
    // The check is needed although the destructor removes the listener, because a call may already
    // be waiting in the queue.
    consentListener_ = UserDefaultsChanges::addListener(UserDefaults::standard(), [self](const QString& key) {
        if (key == SpeechAuthorization::kConsentKey)
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self)
                        Q_EMIT self->consentChanged();
                },
                Qt::QueuedConnection);
    });
}

LearningAIPreferencesTasks::~LearningAIPreferencesTasks() { UserDefaultsChanges::removeListener(consentListener_); }

// Emits on each call, even when the value stays the same. importModel sets true again if the
// caller already did so when it opened its folder panel.
void LearningAIPreferencesTasks::setImporting(bool busy) {
    importing_ = busy;
    Q_EMIT importingChanged(busy);
}

void LearningAIPreferencesTasks::probeStoredKey() {
    // Each probe takes the next number and reports only if that is still the latest. If probe 3 is
    // running when changeKey raises the counter to 4, the answer of probe 3 is dropped, as it may
    // describe the key before the change.
    const quint64 generation = ++probeGeneration_;
    runOnWorker(this, &LearningAIPreferencesModel::probeStoredKey, [this, generation](StoredKey stored) {
        if (generation != probeGeneration_)
            return;
        storedKey_ = stored;
        Q_EMIT storedKeyProbed();
    });
}

void LearningAIPreferencesTasks::changeKey(const QString& typed, bool deleteOnly, bool createCollection) {
    keyBusy_ = true;
    Q_EMIT keyBusyChanged(true);
    // The key goes to the origin configured when the user saved it.
    const QString origin = CloudAIConfiguration::configuredOrigin();
    const QPointer<LearningAIPreferencesTasks> self(this);
    ++probeGeneration_;  // an older probe's answer no longer holds
    // The worker carries self along without using it; it is looked at only in the queued call on
    // the main thread.
    QThreadPool::globalInstance()->start([self, typed, deleteOnly, createCollection, origin] {
        KeyChange change;
        try {
            const QString account = CloudAIConfiguration::secretAccount();
            // The keyring's own prompt asks for the new collection's password.
            if (createCollection)
                AccountSecrets::createDefaultCollection();
            // Kept as a lambda because it may have to run twice. On removal change.stored keeps
            // its initial false, which later leads to the absent state.
            const auto write = [&] {
                if (deleteOnly)
                    AccountSecrets::remove(account, false);
                else
                    change.stored =
                        AccountSecrets::saveOrDelete(account, typed, false, CloudAIConfiguration::keyAttributes(origin));
            };
            // Only a locked keyring gets a second attempt. Other errors, a failed unlock and a
            // failure of the second write all reach the outer handler, which records them in
            // change.
            try {
                write();
            } catch (const AccountSecretError& e) {
                if (!e.isLocked())
                    throw;
                // The keyring asks for its password in its own prompt, once.
                AccountSecrets::unlock(account);
                write();
            }
            change.ok = true;
        } catch (const AccountSecretError& e) {
            change.error = e;
            change.status = e.status();
        }
        // Recorded and announced on the main thread, also when the pane has gone.
        QMetaObject::invokeMethod(
            qApp,
            [self, change, origin] {
                // A failed change leaves the configuration's record alone. After a success the
                // origin is passed on only if a key is now stored.
                if (change.ok)
                    CloudAIConfiguration::keyDidChange(change.stored ? origin : QString());
                if (self)
                    self->finishKeyChange(change);
            },
            Qt::QueuedConnection);
    });
}

// A success tells the new state by itself, so no probe is needed. After a failure it is uncertain
// what the keyring holds, so the state goes back to unknown and is probed again. Either way
// storedKey_ is set before keyActionFinished is emitted.
void LearningAIPreferencesTasks::finishKeyChange(const KeyChange& change) {
    keyBusy_ = false;
    Q_EMIT keyBusyChanged(false);
    if (!change.ok) {
        storedKey_ = StoredKey::unknown;
        probeStoredKey();
    } else {
        storedKey_ = change.stored ? StoredKey::present : StoredKey::absent;
    }
    Q_EMIT keyActionFinished(change);
}

void LearningAIPreferencesTasks::listModels() {
    const quint64 generation = ++listGeneration_;
    runOnWorker(
        this,
        [inventory = speech_.inventory, builtIn = speech_.builtInLocales] {
            return LearningAIPreferencesModel::listSpeechModels(*inventory, builtIn());
        },
        [this, generation](SpeechModels models) {
            // Only the newest listing is kept, so a slow one begun before an import cannot
            // overwrite the list made after it.
            if (generation != listGeneration_)
                return;
            listed_ = std::move(models);
            modelsKnown_ = true;
            Q_EMIT modelsListed();
        });
}

void LearningAIPreferencesTasks::importModel(const QString& folder, const QString& language) {
    setImporting(true);
    runOnWorker(
        this,
        [inventory = speech_.inventory, folder, language] {
            return LearningAIPreferencesModel::importModel(*inventory, folder, language);
        },
        [this](const std::optional<QString>& failure) {
            // The busy state is cleared before the outcome is announced, so a listener to
            // modelImported already finds isImporting false.
            setImporting(false);
            Q_EMIT modelImported(failure);
            finishModelAction();
        });
}

void LearningAIPreferencesTasks::removeModel(const QString& name) {
    setImporting(true);
    runOnWorker(
        this, [inventory = speech_.inventory, name] { return inventory->removeModel(name); },
        [this](bool ok) {
            setImporting(false);
            Q_EMIT modelRemoved(ok);
            finishModelAction();
        });
}

// Runs after failures as well as successes. The listing has only been started when
// modelActionFinished goes out, so speechModels() still returns the earlier list until
// modelsListed.
void LearningAIPreferencesTasks::finishModelAction() {
    listModels();
    Q_EMIT modelActionFinished();
}

}  // namespace corvanel
