/*
 * Keeps secrets as Secret Service items, using libsecret's blocking calls. Each operation hands a
 * lambda to runBounded(), which runs it on a detached thread and waits for it only so long. The
 * lambda opens the service, looks for the account's items or the default collection, acts, and
 * releases its references before it returns or throws. As it may outlive the call that started it,
 * it captures its data by value and hands results back through shared ownership. Failures travel
 * as SecretStoreError, with GError values translated by statusFor().
 */
#include "platform/secrets/SecretStore.h"

// libsecret's headers use `signals` as a field name.
#undef signals
#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvanel {
namespace {

constexpr const char* kAccountAttribute = "account";

// Frees the error when the scope ends, also when a SecretStoreError is thrown after its status was
// read. GLib wants the pointer null before each call that may set it, so a holder used again after
// a failure must be cleared first.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() { g_clear_error(&error); }
};

// Maps a GError to the store's status codes, from specific codes to a whole domain. A call that
// failed without an error object counts as kFailed.
int statusFor(const GError* error) {
    if (!error)
        return SecretStoreError::kFailed;
    // runBounded() cancels the call when its time is up, so a cancelled call is reported as a
    // timeout.
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return SecretStoreError::kTimedOut;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return SecretStoreError::kInteractionNotAllowed;
    if (error->domain == G_DBUS_ERROR)
        return SecretStoreError::kNotAvailable;
    return SecretStoreError::kFailed;
}

// Builds a string table that owns copies of its keys and values; the caller releases it with
// g_hash_table_unref(). An "account" entry in `extra` is skipped, so the `account` argument
// decides: account "a" with extra {account: "b", kind: "x"} gives {kind: "x", account: "a"}.
GHashTable* accountAttributes(const QByteArray& account, const QHash<QString, QString>& extra = {}) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        if (it.key() != QLatin1String(kAccountAttribute))
            g_hash_table_insert(attributes, g_strdup(it.key().toUtf8().constData()),
                                g_strdup(it.value().toUtf8().constData()));
    g_hash_table_insert(attributes, g_strdup(kAccountAttribute), g_strdup(account.constData()));
    return attributes;
}

// An item's attributes besides the account.
QHash<QString, QString> extraAttributes(SecretItem* item) {
    QHash<QString, QString> result;
    // Returns a reference of our own, released below once the strings have been copied into the
    // QHash.
    GHashTable* attributes = secret_item_get_attributes(item);
    if (!attributes)
        return result;
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        const QString name = QString::fromUtf8(static_cast<const char*>(key));
        // The service's own bookkeeping ("xdg:schema") is not ours.
        if (name != QLatin1String(kAccountAttribute) && !name.startsWith(u"xdg:"))
            result.insert(name, QString::fromUtf8(static_cast<const char*>(value)));
    }
    g_hash_table_unref(attributes);
    return result;
}

// Opens the service together with the session that secrets are transferred in. The caller owns the
// returned reference and must unref it on every path, throws included.
SecretService* openService(GCancellable* cancellable) {
    GErrorHolder e;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &e.error);
    if (!service)
        throw SecretStoreError(statusFor(e.error));
    return service;
}

// Every item of the account, without unlocking anything.
GList* findItems(SecretService* service, const QByteArray& account, bool loadSecrets, GCancellable* cancellable) {
    // The search passes no schema, so items match on the account attribute alone, whoever created
    // them. The caller owns the list and frees it with freeItems().
    GHashTable* attributes = accountAttributes(account);
    GErrorHolder e;
    // Without SECRET_SEARCH_ALL only one match would come back, and store() and remove() could not
    // see duplicates. Secrets are loaded only for lookups; the other operations do not read them.
    const auto flags =
        SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    GList* items = secret_service_search_sync(service, nullptr, attributes, flags, cancellable, &e.error);
    g_hash_table_unref(attributes);
    // The error decides, not the list: a null list without an error just means that the account
    // has no items.
    if (e.error)
        throw SecretStoreError(statusFor(e.error));
    return items;
}

// Drops the reference on each item and then the list itself. A null list is an empty one, so
// cleanup code can call this before any search has succeeded.
void freeItems(GList* items) { g_list_free_full(items, g_object_unref); }

// A call to the bus itself; false when it fails.
bool busCall(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* replyType,
             GCancellable* cancellable, bool* answer = nullptr) {
    // A limit for this one call, beside the cancellable: the checks made after a dismissed prompt
    // should not hang on a silent bus.
    constexpr int kBusCallMilliseconds = 5000;
    GErrorHolder e;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, arguments, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, kBusCallMilliseconds, cancellable, &e.error);
    if (!reply)
        return false;
    // Pass `answer` only with the reply type "(b)"; other replies, such as the "(u)" of
    // StartServiceByName, are not unpacked.
    if (answer) {
        gboolean value = FALSE;
        g_variant_get(reply, "(b)", &value);
        *answer = value;
    }
    g_variant_unref(reply);
    return true;
}

bool nameHasOwner(GDBusConnection* bus, const char* name, GCancellable* cancellable) {
    bool owned = false;
    // The call takes over the floating variant, so nothing is released here. A failed call counts
    // as "not owned".
    return busCall(bus, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), cancellable, &owned) &&
           owned;
}

// After a prompt that came back dismissed: whether it could have been shown
// at all. gnome-keyring asks through its prompter on the session bus and,
// when that is neither running nor can be started (no display, not
// installed), dismisses every prompt at once. Other services show prompts of
// their own: a dismissal there is the user's.
bool promptCouldAppear(SecretService* service, GCancellable* cancellable) {
    constexpr const char* kPrompter = "org.gnome.keyring.SystemPrompter";
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    // Three cases end here with true: no connection to ask on, a service other than gnome-keyring,
    // and a prompter that is already running. Only gnome-keyring without a running prompter goes
    // on to the start attempt.
    if (!bus || !nameHasOwner(bus, "org.gnome.keyring", cancellable) || nameHasOwner(bus, kPrompter, cancellable))
        return true;
    // Starting the prompter is the test itself: if the bus can start it, the prompt could have
    // been shown. The reply code is not needed, only that a reply came.
    return busCall(bus, "StartServiceByName", g_variant_new("(su)", kPrompter, 0u), G_VARIANT_TYPE("(u)"),
                   cancellable);
}

// Runs `work` on a thread of its own and waits at most `timeoutMs`: a Secret
// Service that never answers (a hung daemon, a prompt) cannot block the
// caller. The abandoned call is cancelled and ends on its own thread.
void runBounded(int timeoutMs, std::function<void(GCancellable*)> work) {
    // Owned jointly by the caller and the thread, so the mutex, the condition and the cancellable
    // last until the later of the two is done. Kept on the caller's stack, they would be gone when
    // an abandoned thread reports back.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
        GCancellable* cancellable = g_cancellable_new();
        ~Shared() { g_object_unref(cancellable); }
    };
    auto shared = std::make_shared<Shared>();
    // The thread is detached and may outlast the caller's frame, so `work` is moved into it and
    // must not refer to the caller's locals. An exception must not leave the thread function,
    // which would end the process; it is caught and carried over instead.
    std::thread([shared, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work(shared->cancellable);
        } catch (...) {
            error = std::current_exception();
        }
        // The error and the flag are set under one lock, so a caller that sees `finished` also
        // sees the error that belongs to it.
        std::lock_guard lock(shared->mutex);
        shared->error = error;
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    // The predicate covers spurious wakeups and work that finished before the wait began. With a
    // timeout of 2000 and work that takes 300 ms, this returns after about 300 ms.
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared->finished; })) {
        // Cancelling only asks the call to stop. The service may already have acted on the
        // request, so kTimedOut from store() or remove() does not prove that nothing changed.
        g_cancellable_cancel(shared->cancellable);
        throw SecretStoreError(SecretStoreError::kTimedOut);
    }
    // Rethrown on the caller's thread, so callers see the lambda's SecretStoreError as if it had
    // run in place.
    if (shared->error)
        std::rethrow_exception(shared->error);
}

}  // namespace

LibsecretSecretStore::LibsecretSecretStore(int timeoutMilliseconds) : timeoutMilliseconds_(timeoutMilliseconds) {}

// Returns the first item whose secret can be read. Locked items are passed over and matter only
// when no other item has a value: one locked and one readable item give the readable one, a single
// locked item gives kInteractionNotAllowed, and no items give an empty result.
std::optional<StoredSecret> LibsecretSecretStore::lookupItem(const QString& account) {
    // Shared: an abandoned call may still finish after we returned.
    auto result = std::make_shared<std::optional<StoredSecret>>();
    const QByteArray name = account.toUtf8();
    runBounded(timeoutMilliseconds_, [result, name](GCancellable* cancellable) {
        SecretService* service = openService(cancellable);
        GList* items = nullptr;
        try {
            items = findItems(service, name, true, cancellable);
        } catch (...) {
            g_object_unref(service);
            throw;
        }
        std::optional<StoredSecret> found;
        bool locked = false;
        for (GList* l = items; l; l = l->next) {
            auto* item = SECRET_ITEM(l->data);
            if (secret_item_get_locked(item)) {
                locked = true;
                continue;
            }
            // An item can come back without a loaded secret; the loop then tries the next one.
            if (SecretValue* value = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                // Copies the bytes by length, so a value with embedded zero bytes stays whole. The
                // copy must be made before the unref, which may free the buffer.
                found = StoredSecret{QByteArray(bytes, qsizetype(length)), extraAttributes(item)};
                secret_value_unref(value);
                break;
            }
        }
        freeItems(items);
        g_object_unref(service);
        // Checked after the references are released, as nothing below would free them on a throw.
        if (!found && locked)
            throw SecretStoreError(SecretStoreError::kInteractionNotAllowed);
        *result = std::move(found);
    });
    // A normal return from runBounded() means the thread has written the result; on a timeout it
    // throws, and this line is not reached while the thread may still be writing.
    return *result;
}

void LibsecretSecretStore::store(const QString& account, const QByteArray& value,
                                 const QHash<QString, QString>& extra) {
    const QByteArray name = account.toUtf8();
    // Value and attributes are captured as copies, because the thread may go on using them after a
    // timeout has returned control to the caller.
    runBounded(timeoutMilliseconds_, [name, value, extra](GCancellable* cancellable) {
        SecretService* service = openService(cancellable);
        GList* items = nullptr;
        // Takes an explicit length, so the value need not be text or end at a zero byte.
        SecretValue* secret = secret_value_new(value.constData(), value.size(), "text/plain");
        // Captures by reference, so it frees whatever `items` holds when it runs: null if the
        // search threw, the full list otherwise. It runs once on either path.
        auto cleanup = [&] {
            freeItems(items);
            secret_value_unref(secret);
            g_object_unref(service);
        };
        try {
            items = findItems(service, name, false, cancellable);
            GErrorHolder e;
            // An existing item is updated in place, wherever it is kept, so the default collection
            // matters only for an account without items.
            if (items) {
                auto* item = SECRET_ITEM(items->data);
                // Writing to a locked item would need the user's password, and store() must not
                // prompt, so it fails before changing anything.
                if (secret_item_get_locked(item))
                    throw SecretStoreError(SecretStoreError::kInteractionNotAllowed);
                if (!secret_item_set_secret_sync(item, secret, cancellable, &e.error))
                    throw SecretStoreError(statusFor(e.error));
                // Saves a request when the attributes already match. Otherwise the new table
                // replaces the item's whole set, so it has to include the account again, or later
                // searches would no longer find the item.
                if (extraAttributes(item) != extra) {
                    GHashTable* attributes = accountAttributes(name, extra);
                    const bool set = secret_item_set_attributes_sync(item, nullptr, attributes, cancellable, &e.error);
                    g_hash_table_unref(attributes);
                    if (!set)
                        throw SecretStoreError(statusFor(e.error));
                }
                // Older duplicates go: one item per account.
                for (GList* l = items->next; l; l = l->next) {
                    // A duplicate that cannot be deleted does not fail the call, since the new
                    // value is already stored. Each deletion gets its own holder, so one failure
                    // leaves no error set for the next call.
                    GErrorHolder d;
                    secret_item_delete_sync(SECRET_ITEM(l->data), cancellable, &d.error);
                }
            } else {
                SecretCollection* collection = secret_collection_for_alias_sync(
                    service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &e.error);
                // No error and no collection: the alias names none (a fresh
                // account's keyring), so there is nowhere to put the item.
                if (!collection)
                    throw SecretStoreError(e.error ? statusFor(e.error) : SecretStoreError::kNoDefaultCollection);
                // Checked first for the same reason as a locked item: creating one here would need
                // an unlock prompt.
                if (secret_collection_get_locked(collection)) {
                    g_object_unref(collection);
                    throw SecretStoreError(SecretStoreError::kInteractionNotAllowed);
                }
                GHashTable* attributes = accountAttributes(name, extra);
                // The account name doubles as the item's visible label. No replace flag is needed,
                // because the search above found no item for this account.
                SecretItem* created = secret_item_create_sync(collection, nullptr, attributes, name.constData(),
                                                              secret, SECRET_ITEM_CREATE_NONE, cancellable, &e.error);
                g_hash_table_unref(attributes);
                g_object_unref(collection);
                if (!created)
                    throw SecretStoreError(statusFor(e.error));
                g_object_unref(created);
            }
        } catch (...) {
            cleanup();
            throw;
        }
        cleanup();
    });
}

void LibsecretSecretStore::createDefaultCollection() {
    // The service's prompt waits for the user; this waits as long, within reason.
    constexpr int kPromptMilliseconds = 10 * 60 * 1000;
    // Takes the longer of the two limits: with the default of 2000 ms the wait is 600000 ms, and a
    // store built with a longer timeout keeps its own.
    runBounded(std::max(timeoutMilliseconds_, kPromptMilliseconds), [](GCancellable* cancellable) {
        SecretService* service = openService(cancellable);
        GErrorHolder e;
        // An existing default collection ends the call without a prompt, so calling this again
        // does no harm.
        if (SecretCollection* existing = secret_collection_for_alias_sync(
                service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &e.error)) {
            g_object_unref(existing);
            g_object_unref(service);
            return;
        }
        // A failed lookup is treated like a missing alias and creation is tried anyway. The holder
        // must be empty again before the next call may set it.
        g_clear_error(&e.error);
        // CreateCollection with the alias "default"; the service asks for the
        // new collection's password through its own prompt.
        SecretCollection* created = secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_CREATE_NONE, cancellable, &e.error);
        // Asked before the service is released, because the check uses its bus connection. When
        // the collection was created, the check is skipped.
        const bool couldAsk = created || promptCouldAppear(service, cancellable);
        g_object_unref(service);
        if (!created) {
            // The service answered but made nothing: its prompt was dismissed
            // (libsecret then fails to open the collection "/"), unless the
            // service itself went away or we gave up waiting.
            const bool serviceGone =
                e.error && ((e.error->domain == G_IO_ERROR && e.error->code == G_IO_ERROR_CANCELLED) ||
                            (e.error->domain == G_DBUS_ERROR &&
                             (e.error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                              e.error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || e.error->code == G_DBUS_ERROR_NO_REPLY ||
                              e.error->code == G_DBUS_ERROR_DISCONNECTED || e.error->code == G_DBUS_ERROR_TIMEOUT ||
                              e.error->code == G_DBUS_ERROR_NO_SERVER)));
            // A lost service or a cancelled wait keeps its own status: no reply gives
            // kNotAvailable, a cancelled call kTimedOut. Other failures count as a dismissed
            // prompt, told apart by whether a prompt could be shown: kUserCanceled if so,
            // kNoPrompt if not.
            throw SecretStoreError(serviceGone ? statusFor(e.error)
                                   : couldAsk  ? SecretStoreError::kUserCanceled
                                               : SecretStoreError::kNoPrompt);
        }
        g_object_unref(created);
    });
}

// Collects what is locked and asks the service to unlock it in one request. With items present
// only the locked ones are listed; without any, the default collection is, if it is locked. An
// empty list means no request, no prompt and a normal return.
void LibsecretSecretStore::unlock(const QString& account) {
    // The service's prompt waits for the user; this waits as long, within reason.
    constexpr int kPromptMilliseconds = 10 * 60 * 1000;
    const QByteArray name = account.toUtf8();
    runBounded(std::max(timeoutMilliseconds_, kPromptMilliseconds), [name](GCancellable* cancellable) {
        SecretService* service = openService(cancellable);
        GList* items = nullptr;
        GList* locked = nullptr;  // borrowed from `items` or `collection`
        SecretCollection* collection = nullptr;
        auto cleanup = [&] {
            // Frees only the links of `locked`. Its entries carry no reference of their own, so
            // freeing them here as well would release them twice.
            g_list_free(locked);
            freeItems(items);
            if (collection)
                g_object_unref(collection);
            g_object_unref(service);
        };
        try {
            items = findItems(service, name, false, cancellable);
            for (GList* l = items; l; l = l->next)
                if (secret_item_get_locked(SECRET_ITEM(l->data)))
                    locked = g_list_append(locked, l->data);
            if (!items) {
                // Nothing stored yet: a new item goes to the default collection.
                GErrorHolder e;
                collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, cancellable, &e.error);
                // Only an error fails the call. A missing default collection without an error
                // leaves nothing to unlock, and the call returns normally.
                if (e.error)
                    throw SecretStoreError(statusFor(e.error));
                if (collection && secret_collection_get_locked(collection))
                    locked = g_list_append(locked, collection);
            }
            if (locked) {
                // Unlock asks the service, which shows its password prompt.
                GErrorHolder e;
                // Returns how many of the listed objects were unlocked, which is what tells an
                // accepted prompt from a dismissed one.
                const gint unlocked = secret_service_unlock_sync(service, locked, cancellable, nullptr, &e.error);
                // Only I/O and bus errors are passed on as such, among them the cancel after a
                // timeout. Any other error is left to the count below, where a dismissal ends up.
                if (e.error && (e.error->domain == G_IO_ERROR || e.error->domain == G_DBUS_ERROR))
                    throw SecretStoreError(statusFor(e.error));
                // One unlocked object is enough: with two locked items and one unlocked, the call
                // succeeds; with none, it fails as dismissed or as impossible to show.
                if (unlocked <= 0)
                    throw SecretStoreError(promptCouldAppear(service, cancellable) ? SecretStoreError::kUserCanceled
                                                                                   : SecretStoreError::kNoPrompt);
            }
        } catch (...) {
            cleanup();
            throw;
        }
        cleanup();
    });
}

// Deletes the account's items one by one. No items means no work and no failure. The first
// deletion that fails ends the loop with its status, and items deleted before it stay deleted.
void LibsecretSecretStore::remove(const QString& account) {
    const QByteArray name = account.toUtf8();
    runBounded(timeoutMilliseconds_, [name](GCancellable* cancellable) {
        SecretService* service = openService(cancellable);
        GList* items = nullptr;
        try {
            items = findItems(service, name, false, cancellable);
            for (GList* l = items; l; l = l->next) {
                GErrorHolder e;
                if (!secret_item_delete_sync(SECRET_ITEM(l->data), cancellable, &e.error))
                    throw SecretStoreError(statusFor(e.error));
            }
        } catch (...) {
            freeItems(items);
            g_object_unref(service);
            throw;
        }
        freeItems(items);
        g_object_unref(service);
    });
}

}  // namespace corvanel
