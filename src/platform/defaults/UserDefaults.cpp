#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsChanges.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/Console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

std::unique_ptr<UserDefaults>& standardSlot() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

// QSettings' own rule: no empty parts, so "a//b/" and "a/b" are one key.
QString normalizedKey(const QString& key) {
    if (!key.contains(u'/'))
        return key;
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

// Whether `key` went with a remove() of `removed` (the key or its group).
bool isRemovedBy(const QString& key, const QString& removed) {
    if (removed.isEmpty() || key == removed)
        return true;
    return key.size() > removed.size() && key.startsWith(removed) && key.at(removed.size()) == u'/';
}

bool isRemovedByAny(const QString& key, const QStringList& removals) {
    for (const QString& removed : removals)
        if (isRemovedBy(key, removed))
            return true;
    return false;
}

// What tells a file we wrote from one put there by someone else.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// QSettings keeps what it read of a file per process and reads it again
// only when its size or millisecond mtime changed: a new file of the same
// size within the same millisecond would go unnoticed, so its mtime moves
// past the old one's.
void keepModificationTimeAhead(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_size != old.st_size)
        return;
    const auto ms = [](const timespec& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    if (ms(now.st_mtim) > ms(old.st_mtim))
        return;
    const qint64 next = ms(old.st_mtim) + 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(next / 1000), long(next % 1000) * 1000000}};
    ::futimens(fd, times);
}

std::atomic<quint64> nextInstanceSerial{1};

struct ChangeListeners {
    std::mutex mutex;
    QMap<int, std::pair<const UserDefaults*, std::shared_ptr<UserDefaultsChanges::Listener>>> byId;
    int next = 1;
};
ChangeListeners& changeListeners() {
    static ChangeListeners listeners;
    return listeners;
}

}  // namespace

struct UserDefaults::State {
    QString path;
    std::chrono::milliseconds coalescing;
    QString tempPrefix;  // ".<name>.saving-", in the file's folder
    QString tempPath;    // this instance's: prefix + "<pid>-<serial>"

    mutable std::mutex mutex;
    std::condition_variable wake;      // the writer: write now
    std::condition_variable finished;  // sync(): a write ended
    QMap<QString, QVariant> values;
    QStringList removals;  // removed since the last good write; only appended to
    quint64 changes = 0;   // generation of `values`
    quint64 saved = 0;     // generation of the last good write
    quint64 attempted = 0; // generation of the last write that ended
    quint64 ended = 0;     // writes that ended, good or bad
    quint64 goodWrites = 0;
    quint64 writingGeneration = 0;
    bool writing = false;
    bool writeQueued = false;
    bool flushNow = false;
    bool failing = false;
    std::chrono::steady_clock::time_point due;

    // The worker's own; no lock needed.
    std::optional<FileIdentity> lastKnownFile;  // as we last read or wrote it
    bool leftoversCleaned = false;

    std::unique_ptr<QObject> quitHook;
    std::unique_ptr<SerialQueue> queue;  // goes first: its work uses the rest

    void changedLocked();
    void queueWriteLocked();
    void writePending();
    bool writeFile(const QMap<QString, QVariant>& snapshot, const QStringList& removed, QString* why);
    void removeLeftovers(const QString& folder);
    void sync();
};

void UserDefaults::State::changedLocked() {
    ++changes;
    if (!writeQueued)
        queueWriteLocked();
}

void UserDefaults::State::queueWriteLocked() {
    writeQueued = true;
    due = std::chrono::steady_clock::now() + coalescing;
    if (!queue)
        queue = std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.defaults"));
    queue->async([this] { writePending(); });
}

void UserDefaults::State::writePending() {
    std::unique_lock lock(mutex);
    wake.wait_until(lock, due, [this] { return flushNow; });
    flushNow = false;
    writeQueued = false;  // a change from now on starts the next burst
    const QMap<QString, QVariant> snapshot = values;
    const QStringList removed = removals;
    const quint64 generation = changes;
    writing = true;
    writingGeneration = generation;
    lock.unlock();

    QString why;
    const bool ok = writeFile(snapshot, removed, &why);

    lock.lock();
    bool warn = false;
    if (ok) {
        saved = std::max(saved, generation);
        ++goodWrites;
        removals.erase(removals.begin(), removals.begin() + std::min(removals.size(), removed.size()));
        failing = false;
    } else if (!failing) {
        failing = true;
        warn = true;
    }
    lock.unlock();
    // Before sync() returns, so that its caller sees the warning.
    if (warn)
        Console::print(QStringLiteral("⚠️ Settings could not be saved to %1: %2. They are kept in memory and saved with "
                                      "the next change.")
                           .arg(QDir::toNativeSeparators(path), why));
    lock.lock();
    writing = false;
    attempted = generation;
    ++ended;
    finished.notify_all();
}

// The whole state goes out each time: into a temporary file beside the real
// one, written by QSettings so the format stays its own, flushed to disk, then
// renamed over the real file. A crash leaves the old file or the new one.
bool UserDefaults::State::writeFile(const QMap<QString, QVariant>& snapshot, const QStringList& removed,
                                    QString* why) {
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target = info.canonicalFilePath();  // write through a link, as QSaveFile does
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot create the folder");
        return false;
    }
    if (!leftoversCleaned) {
        removeLeftovers(folder);
        leftoversCleaned = true;
    }
    const QByteArray targetName = QFile::encodeName(target);
    struct stat targetStat {};
    const bool exists = ::stat(targetName.constData(), &targetStat) == 0;
    // A file made read-only is left alone, as QSettings does.
    if (exists && ::access(targetName.constData(), W_OK) != 0) {
        *why = systemError(errno);
        return false;
    }

    // Someone else wrote the file: keep the keys they added that we neither
    // hold nor removed. Ours win.
    QMap<QString, QVariant> merged = snapshot;
    if (exists && identityOf(targetStat) != lastKnownFile) {
        const QSettings current(target, QSettings::IniFormat);
        for (const QString& key : current.allKeys())
            if (!snapshot.contains(key) && !isRemovedByAny(key, removed))
                merged.insert(key, current.value(key));
    }

    const QString temp = folder + u'/' + QFileInfo(tempPath).fileName();
    const QByteArray tempName = QFile::encodeName(temp);
    // Also what a write of ours that did not finish left.
    const auto removeTemp = [&tempName] {
        ::unlink(tempName.constData());
        ::unlink((tempName + ".lock").constData());
    };
    const auto fail = [&](const QString& reason) {
        *why = reason;
        removeTemp();
        return false;
    };
    removeTemp();
    {
        QSettings out(temp, QSettings::IniFormat);
        out.clear();
        for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError)
            return fail(QStringLiteral("cannot write the file (is the disk full?)"));
    }
    // QSettings writes no file for no keys: the last key removed still
    // has to reach the disk as an empty file.
    const int fd = merged.isEmpty() ? ::open(tempName.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666)
                                    : ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(systemError(errno));
    if (exists) {
        ::fchmod(fd, targetStat.st_mode & 07777);
        keepModificationTimeAhead(fd, targetStat);
    }
    struct stat written {};
    const bool flushed = ::fsync(fd) == 0 && ::fstat(fd, &written) == 0;
    const int flushError = errno;
    ::close(fd);
    if (!flushed)
        return fail(systemError(flushError));
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        return fail(systemError(errno));
    syncFolder(folder);
    lastKnownFile = identityOf(written);
    return true;
}

// Temporary files of writers that were killed: their process is gone.
void UserDefaults::State::removeLeftovers(const QString& folder) {
    const QDir dir(folder);
    const QString prefix = QFileInfo(tempPrefix).fileName();
    const QStringList names =
        dir.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == qint64(::getpid()))
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

void UserDefaults::State::sync() {
    std::unique_lock lock(mutex);
    const quint64 target = changes;
    if (saved >= target)
        return;
    if (!(writing && writingGeneration >= target) && !writeQueued)
        queueWriteLocked();
    flushNow = true;
    wake.notify_all();
    const quint64 endedBefore = ended;
    finished.wait(lock, [&] { return saved >= target || (ended > endedBefore && attempted >= target); });
}

UserDefaults::UserDefaults(const QString& filePath, std::chrono::milliseconds coalescing)
    : d_(std::make_unique<State>()) {
    d_->path = QFileInfo(filePath).isAbsolute() ? filePath : QDir::current().absoluteFilePath(filePath);
    d_->coalescing = coalescing;
    const QFileInfo info(d_->path);
    d_->tempPrefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".saving-");
    d_->tempPath = d_->tempPrefix + QString::number(qint64(::getpid())) + u'-' + QString::number(nextInstanceSerial++);

    // Seen before reading: a change after this counts as someone else's.
    d_->lastKnownFile = identityOf(d_->path);
    const QSettings file(d_->path, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
        d_->values.insert(key, file.value(key));

    if (QCoreApplication* app = QCoreApplication::instance()) {
        d_->quitHook = std::make_unique<QObject>();
        QObject::connect(app, &QCoreApplication::aboutToQuit, d_->quitHook.get(), [state = d_.get()] { state->sync(); },
                         Qt::DirectConnection);
    }
}

UserDefaults::~UserDefaults() {
    d_->quitHook.reset();
    finishWrites();
}

void UserDefaults::finishWrites() {
    d_->sync();
    std::unique_ptr<SerialQueue> queue;
    {
        // Work queued by another thread since runs at once.
        std::lock_guard lock(d_->mutex);
        d_->flushNow = true;
        d_->due = std::chrono::steady_clock::now();
        queue = std::move(d_->queue);
    }
    d_->wake.notify_all();
    queue.reset();
}

UserDefaults& UserDefaults::standard() {
    auto& slot = standardSlot();
    if (!slot) {
        AppPaths::ensureDir(AppPaths::configDir());
        slot = std::make_unique<UserDefaults>(AppPaths::configDir() + QStringLiteral("/Corvanel.conf"));
        // Written while the application object goes, when Qt is whole:
        // QSettings cannot be used once its globals are destroyed at exit.
        static const bool atExit = [] {
            qAddPostRoutine([] {
                if (standardSlot())
                    standardSlot()->finishWrites();
            });
            return true;
        }();
        (void)atExit;
    }
    return *slot;
}

void UserDefaults::setStandard(std::unique_ptr<UserDefaults> defaults) { standardSlot() = std::move(defaults); }

bool UserDefaults::contains(const QString& key) const {
    const QString k = normalizedKey(key);
    std::lock_guard lock(d_->mutex);
    return d_->values.contains(k);
}

QVariant UserDefaults::value(const QString& key) const {
    const QString k = normalizedKey(key);
    std::lock_guard lock(d_->mutex);
    return d_->values.value(k);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    const QString k = normalizedKey(key);
    if (k.isEmpty())
        return;
    {
        std::lock_guard lock(d_->mutex);
        d_->values.insert(k, value);
        d_->changedLocked();
    }
    UserDefaultsChanges::notify(*this, k);
}

void UserDefaults::remove(const QString& key) {
    const QString k = normalizedKey(key);
    {
        std::lock_guard lock(d_->mutex);
        if (k.isEmpty()) {
            d_->values.clear();
        } else {
            d_->values.remove(k);
            const QString group = k + u'/';
            for (auto it = d_->values.lowerBound(group); it != d_->values.end() && it.key().startsWith(group);)
                it = d_->values.erase(it);
        }
        if (!d_->removals.contains(k))
            d_->removals.append(k);
        d_->changedLocked();
    }
    UserDefaultsChanges::notify(*this, k);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
        return false;
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Int ||
        v.typeId() == QMetaType::LongLong) {
        d = v.toDouble(&ok);
    } else {
        d = v.toString().trimmed().toDouble(&ok);
    }
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    // A list or map stored under a text key is not a text.
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList ||
        v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return v.toString();
}

void UserDefaults::sync() { d_->sync(); }

QString UserDefaults::filePath() const { return d_->path; }

quint64 UserDefaults::fileWriteCount() const {
    std::lock_guard lock(d_->mutex);
    return d_->goodWrites;
}

}  // namespace corvanel

namespace corvanel {

int UserDefaultsChanges::addListener(const UserDefaults& defaults, Listener listener) {
    auto& all = changeListeners();
    std::lock_guard lock(all.mutex);
    const int id = all.next++;
    all.byId.insert(id, {&defaults, std::make_shared<Listener>(std::move(listener))});
    return id;
}

void UserDefaultsChanges::removeListener(int id) {
    auto& all = changeListeners();
    std::lock_guard lock(all.mutex);
    all.byId.remove(id);
}

void UserDefaultsChanges::notify(const UserDefaults& defaults, const QString& key) {
    QList<std::shared_ptr<Listener>> current;
    {
        auto& all = changeListeners();
        std::lock_guard lock(all.mutex);
        for (const auto& entry : std::as_const(all.byId))
            if (entry.first == &defaults)
                current.append(entry.second);
    }
    for (const auto& listener : current)
        (*listener)(key);
}

}  // namespace corvanel
