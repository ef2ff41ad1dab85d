#include "platform/defaults/UserDefaults.h"

#include "platform/files/AppPaths.h"

#include <QSettings>
#include <cmath>

namespace corvanel {
namespace {
std::unique_ptr<UserDefaults>& standardSlot() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}
}  // namespace

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
    auto& slot = standardSlot();
    if (!slot) {
        AppPaths::ensureDir(AppPaths::configDir());
        slot = std::make_unique<UserDefaults>(AppPaths::configDir() + QStringLiteral("/Corvanel.conf"));
    }
    return *slot;
}

void UserDefaults::setStandard(std::unique_ptr<UserDefaults> defaults) { standardSlot() = std::move(defaults); }

bool UserDefaults::contains(const QString& key) const { return settings_->contains(key); }

QVariant UserDefaults::value(const QString& key) const { return settings_->value(key); }

void UserDefaults::setValue(const QString& key, const QVariant& value) { settings_->setValue(key, value); }

void UserDefaults::remove(const QString& key) { settings_->remove(key); }

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    const QVariant v = settings_->value(key);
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
    const QVariant v = settings_->value(key);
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
    const QVariant v = settings_->value(key);
    if (!v.isValid())
        return std::nullopt;
    // A list or map stored under a text key is not a text.
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList ||
        v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return v.toString();
}

void UserDefaults::sync() { settings_->sync(); }

QString UserDefaults::filePath() const { return settings_->fileName(); }

}  // namespace corvanel
