#pragma once

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"

#include <memory>

namespace corvanel::test {

// The shared localization for one test, reading its interface language from a
// settings file of the test's own; let go again at the end.
class InterfaceLanguageScope {
public:
    explicit InterfaceLanguageScope(const QString& settingsPath) : defaults_(settingsPath), settings_(&defaults_) {
        LocalizationManager::setShared(std::make_unique<LocalizationManager>(&settings_, [] { return QStringList(); }));
    }
    ~InterfaceLanguageScope() { LocalizationManager::setShared(nullptr); }
    InterfaceLanguageScope(const InterfaceLanguageScope&) = delete;
    InterfaceLanguageScope& operator=(const InterfaceLanguageScope&) = delete;

private:
    UserDefaults defaults_;
    SettingsManager settings_;
};

}  // namespace corvanel::test
