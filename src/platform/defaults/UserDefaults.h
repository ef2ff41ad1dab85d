#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

namespace corvanel {

// Key-value settings kept in an INI file under the config folder.
// Reads are forgiving: a value of the wrong type, junk text or a non-finite
// number reads as absent, so callers fall back to their defaults.
class UserDefaults {
public:
    // A store backed by the given INI file.
    explicit UserDefaults(const QString& filePath);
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
    void remove(const QString& key);

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;  // finite only
    std::optional<QString> stringValue(const QString& key) const;

    bool boolValue(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    double doubleValue(const QString& key, double fallback) const { return doubleValue(key).value_or(fallback); }
    QString stringValue(const QString& key, const QString& fallback) const {
        return stringValue(key).value_or(fallback);
    }

    // Writes pending changes to disk.
    void sync();
    QString filePath() const;

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace corvanel
