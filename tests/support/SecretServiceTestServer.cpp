/*
 * Sets up a private session bus and, on request, a gnome-keyring daemon on it, with a scripted
 * prompter for its password prompts. The constructor starts the bus, points
 * DBUS_SESSION_BUS_ADDRESS at it and only then starts what connects to it; the destructor lets the
 * clients go first, then ends the keyring and last the bus. The methods that query or lock the
 * keyring use short-lived Qt connections, each under a name of its own that is dropped before they
 * return.
 */
#include "support/SecretServiceTestServer.h"

#include "support/EventLoopWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

// GLib's headers use `signals` as a field name.
#undef signals
#include <gio/gio.h>

// gcr's mock prompter (public API of libgcr-base-3, declared here so that
// only the runtime library is needed), and one call of libsecret.
extern "C" {
const char* gcr_mock_prompter_start(void);
void gcr_mock_prompter_stop(void);
// The arguments after the password are pairs of property name and value, ended by a null name; a
// call without properties passes just nullptr.
void gcr_mock_prompter_expect_password_ok(const char* password, const char* first_property_name, ...);
void gcr_mock_prompter_expect_password_cancel(void);
int gcr_mock_prompter_is_expecting(void);
// libsecret's (the runtime library the secret store links).
void secret_service_disconnect(void);
}

namespace corvanel::test {
namespace {

const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
// The password of the login collection that `--unlock` makes.
const char kLoginPassword[] = "test-password";

// A session bus without service directories: nothing is started on demand,
// so a bus without the keyring really has no Secret Service.
const char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

SecretServiceTestServer::SecretServiceTestServer(bool withKeyring, bool withDefaultCollection, bool withPrompter) {
    // Both variables are read before any return, because the destructor uses the saved values
    // however far the setup got.
    savedAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    if (!dir_.isValid())
        return;
    const QString config = dir_.path() + QStringLiteral("/bus.conf");
    {
        // The inner scope closes the file, which flushes the configuration to disk before the
        // daemon reads it.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(kBusConfig) < 0)
            return;
    }
    bus_ = std::make_unique<QProcess>();
    bus_->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
                 QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    if (!bus_->waitForStarted())
        return;
    QByteArray line;
    // The address can arrive in pieces. A newline ends the wait, and so does a daemon that exits
    // without printing one, which leaves the address empty.
    runEventsUntil([&] {
        line += bus_->readAllStandardOutput();
        return line.contains('\n') || bus_->state() != QProcess::Running;
    });
    address_ = QString::fromUtf8(line.trimmed());
    if (address_.isEmpty())
        return;
    // Set in this process too, so that libraries which look up the session bus themselves, as GLib
    // does for libsecret, reach the private one. GLib shares one connection per process, so this
    // has to come before its first use.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    // Without a keyring this means only that the bus is up. The steps below set it back to false
    // when they fail.
    running_ = true;
    if (!withKeyring)
        return;

    const QString dataHome = dir_.path() + QStringLiteral("/data");
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // The keyring keeps its files and its control socket under these folders, so the user's own
    // keyrings stay out of the test.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    environment.insert(QStringLiteral("HOME"), dir_.path());
    environment.remove(QStringLiteral("DISPLAY"));  // never a prompt window
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (withDefaultCollection)
        arguments << QStringLiteral("--unlock");  // makes the login collection, the default
    if (withPrompter) {
        // Prompts go to the scripted prompter, on the private bus.
        const char* prompter = gcr_mock_prompter_start();
        if (!prompter) {
            running_ = false;
            return;
        }
        // Set only once the prompter runs, because the destructor stops it and the prompt methods
        // act on it only under this flag.
        mockPrompter_ = true;
        environment.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), QString::fromUtf8(prompter));
        // The desktop's prompter is there, as far as anyone asking the bus can tell.
        prompterConnection_ = QStringLiteral("secret-test-prompter");
        // Qt keeps a named connection open after this handle goes out of scope, so the service
        // name stays taken until the destructor disconnects it.
        QDBusConnection holder = QDBusConnection::connectToBus(address_, prompterConnection_);
        if (!holder.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"))) {
            running_ = false;
            return;
        }
    }
    keyring_ = std::make_unique<QProcess>();
    keyring_->setProcessEnvironment(environment);
    keyring_->start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (!keyring_->waitForStarted()) {
        running_ = false;
        return;
    }
    if (withDefaultCollection)
        keyring_->write(kLoginPassword);
    // The daemon reads the password up to the end of its input, so closing the channel lets it go
    // on. No newline is written, as it would become part of the password.
    keyring_->closeWriteChannel();
    QDBusConnection connection = QDBusConnection::connectToBus(address_, QStringLiteral("secret-test-probe"));
    // A started process may not be on the bus yet; the keyring can be called once it owns its
    // service name.
    running_ = runEventsUntil([&] {
        return connection.isConnected() && connection.interface()->isServiceRegistered(kServiceName).value();
    });
    QDBusConnection::disconnectFromBus(QStringLiteral("secret-test-probe"));
    // The service answers before it has made the login collection from the
    // password it was given.
    if (running_ && withDefaultCollection)
        running_ = runEventsUntil([&] { return !defaultCollectionLabel().isEmpty(); });
}

SecretServiceTestServer::~SecretServiceTestServer() {
    // libsecret keeps its service, on GLib's shared connection to this bus,
    // for the process; that connection ends the process when its bus goes
    // away. Both let go here, so the next bus gets connections of its own.
    if (!address_.isEmpty()) {
        // The call returns a reference of its own to the shared connection, hence the unref.
        // Exit-on-close must be off before the bus process is ended further down.
        if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(session, FALSE);
            g_object_unref(session);
        }
        secret_service_disconnect();
    }
    if (mockPrompter_)
        gcr_mock_prompter_stop();
    if (!prompterConnection_.isEmpty())
        QDBusConnection::disconnectFromBus(prompterConnection_);
    // The keyring goes first, since it is a client of the bus. Each process gets five seconds to
    // end by itself before it is killed, and the second wait lets QProcess see the end before it
    // is destroyed.
    for (auto* process : {keyring_.get(), bus_.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress_);
    // A null array means the variable was not set at all, while one set to nothing gives an empty
    // array that is not null.
    if (savedDataHome_.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome_);
}

// Gives -1 when the call fails, so a test can tell a missing service from an account without
// items. SearchItems replies with two lists, unlocked and locked items, and both count: one
// unlocked and two locked give 3.
int SecretServiceTestServer::itemCount(const QString& account) const {
    const QString name = QStringLiteral("secret-test-count");
    int count = -1;
    {
        // The handle lives in an inner scope because Qt closes a connection only when no handle to
        // it is left; disconnectFromBus() follows after the scope.
        QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
        QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("SearchItems"));
        // QtDBus can send this map type only after it is registered, so this comes before the
        // call.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QMap<QString, QString> attributes{{QStringLiteral("account"), account}};
        call << QVariant::fromValue(attributes);
        const QDBusMessage reply = connection.call(call);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            count = 0;
            for (int i = 0; i < 2; ++i) {
                const QDBusArgument argument = reply.arguments().at(i).value<QDBusArgument>();
                QList<QDBusObjectPath> paths;
                argument >> paths;
                count += int(paths.size());
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return count;
}

// Queues the answer to a coming prompt, so it must run before the action that asks. Without a
// scripted prompter it does nothing.
void SecretServiceTestServer::expectPasswordPrompt(bool accept) {
    if (!mockPrompter_)
        return;
    if (accept)
        gcr_mock_prompter_expect_password_ok("collection-password", nullptr);
    else
        gcr_mock_prompter_expect_password_cancel();
}

void SecretServiceTestServer::expectUnlockPrompt(bool accept) {
    if (!mockPrompter_)
        return;
    // To unlock, the answer has to be the password the login collection was made with, unlike the
    // one expectPasswordPrompt() gives.
    if (accept)
        gcr_mock_prompter_expect_password_ok(kLoginPassword, nullptr);
    else
        gcr_mock_prompter_expect_password_cancel();
}

namespace {

// The object path the "default" alias names ("/" for none).
QString defaultCollectionPath(QDBusConnection& connection) {
    QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> path = connection.call(call);
    // A failed call also gives "/", so callers treat an unreachable service like a missing default
    // collection.
    return path.isValid() ? path.value().path() : QStringLiteral("/");
}

}  // namespace

bool SecretServiceTestServer::lockDefaultCollection() {
    const QString name = QStringLiteral("secret-test-lock");
    bool locked = false;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
        const QString path = defaultCollectionPath(connection);
        if (path != QStringLiteral("/")) {
            QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/org/freedesktop/secrets"),
                                                               QStringLiteral("org.freedesktop.Secret.Service"),
                                                               QStringLiteral("Lock"));
            // Lock takes an array of object paths, so the single path is wrapped in a list.
            call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(path)});
            const QDBusMessage reply = connection.call(call);
            locked = reply.type() == QDBusMessage::ReplyMessage;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    // A reply alone doesn't prove the lock, since the service may answer with a prompt still to be
    // completed; so the property is read back over a connection of its own.
    return locked && isDefaultCollectionLocked();
}

// False also covers a missing default collection and a failed call, so it doesn't prove that a
// collection is unlocked.
bool SecretServiceTestServer::isDefaultCollectionLocked() const {
    const QString name = QStringLiteral("secret-test-locked");
    bool locked = false;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
        const QString path = defaultCollectionPath(connection);
        if (path != QStringLiteral("/")) {
            QDBusMessage get = QDBusMessage::createMethodCall(kServiceName, path,
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
            const QDBusReply<QDBusVariant> value = connection.call(get);
            // Get wraps the property in a D-Bus variant, so the boolean is taken out in two steps.
            locked = value.isValid() && value.value().variant().toBool();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return locked;
}

// Stays true while a queued answer has not been used, so a test can check whether the prompt it
// expected came up.
bool SecretServiceTestServer::isPromptExpected() const { return mockPrompter_ && gcr_mock_prompter_is_expecting(); }

// An empty label stands for no default collection, a failed call or a collection without a name.
// The constructor polls this until the login collection shows up.
QString SecretServiceTestServer::defaultCollectionLabel() const {
    const QString name = QStringLiteral("secret-test-alias");
    QString label;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
        QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("ReadAlias"));
        call << QStringLiteral("default");
        const QDBusReply<QDBusObjectPath> path = connection.call(call);
        if (path.isValid() && path.value().path() != QStringLiteral("/")) {
            QDBusMessage get = QDBusMessage::createMethodCall(kServiceName, path.value().path(),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Label");
            const QDBusReply<QDBusVariant> value = connection.call(get);
            if (value.isValid())
                label = value.value().variant().toString();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return label;
}

}  // namespace corvanel::test
