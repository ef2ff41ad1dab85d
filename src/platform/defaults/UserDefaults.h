#pragma once

#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

namespace corvanel {

// Key-value settings kept in an INI file under the config folder, in the
// format QSettings reads and writes.
// Reads are forgiving: a value of the wrong type, junk text or a non-finite
// number reads as absent, so callers fall back to their defaults.
// Reads and writes work on memory and are safe from any thread. The file is
// written by a worker of its own: changes within one coalescing window go out
// as one write that replaces the file atomically; sync(), quit and the
// destructor write what is pending and wait for it.
class UserDefaults {
public:
    static constexpr std::chrono::milliseconds kCoalescing{250};

    // A store backed by the given INI file. `coalescing` is how long the
    // first change of a burst waits for the ones that follow.
    explicit UserDefaults(const QString& filePath, std::chrono::milliseconds coalescing = kCoalescing);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide defaults (<config>/Corvanel.conf), created on first use.
    static UserDefaults& standard();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setStandard(std::unique_ptr<UserDefaults> defaults);

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    // Removes the key and every key below it ("group" removes "group/...").
    void remove(const QString& key);

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;  // finite only
    std::optional<QString> stringValue(const QString& key) const;

    bool boolValue(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    double doubleValue(const QString& key, double fallback) const { return doubleValue(key).value_or(fallback); }
    QString stringValue(const QString& key, const QString& fallback) const {
        return stringValue(key).value_or(fallback);
    }

    // Writes pending changes to disk and waits for the write; after a failed
    // write it tries once more. Call it before another process reads the file.
    void sync();
    QString filePath() const;
    // How many times this instance has replaced the file.
    quint64 fileWriteCount() const;

private:
    // Writes what is pending and ends the worker.
    void finishWrites();

    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace corvanel
