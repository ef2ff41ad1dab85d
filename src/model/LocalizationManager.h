#pragma once

#include "model/LocalizationKey.h"
#include "model/SupportedLanguage.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class SettingsManager;

// The interface texts in ten languages and the language in effect. The choice
// lives in the `appLanguage` setting ("auto" follows the user's preferred
// languages). Lookups read a cached effective language that follows every
// change of that setting; `currentLanguage` is what windows observe to redraw.
// Main thread only.
class LocalizationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanel::SupportedLanguage currentLanguage READ currentLanguage NOTIFY currentLanguageChanged)

public:
    using PreferredLanguages = std::function<QStringList()>;
    // One key-to-text table per language, in SupportedLanguage order.
    using Tables = std::array<QHash<QString, QString>, 10>;

    // Reads and writes the language setting of `settings` (the shared settings
    // when null); `preferredLanguages` answers "auto" (the system's list when
    // empty). Uses the built-in tables.
    explicit LocalizationManager(SettingsManager* settings = nullptr, PreferredLanguages preferredLanguages = {},
                                 QObject* parent = nullptr);
    // The same over the given tables instead (tests).
    LocalizationManager(const Tables& tables, SettingsManager* settings, PreferredLanguages preferredLanguages = {},
                        QObject* parent = nullptr);
    ~LocalizationManager() override;

    // The process-wide manager, created on first use.
    static LocalizationManager& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<LocalizationManager> manager);

    SupportedLanguage currentLanguage() const { return currentLanguage_; }

    // Stores the language's code, or "auto" for none, then publishes the
    // language in effect.
    void setLanguage(std::optional<SupportedLanguage> language);
    // Publishes the language in effect for the stored setting. Every call
    // publishes, even when the language stays the same.
    void applyLanguagePreference();

    // The language that lookups without a language use.
    SupportedLanguage effectiveLanguage() const;

    // The key's text in `language` (by default the effective one), else its
    // English text, else the key itself.
    QString localizedString(const QString& key, std::optional<SupportedLanguage> language = std::nullopt) const;
    // The same with the text's "%@" placeholders filled from `arguments`.
    QString localizedString(const QString& key, const QStringList& arguments,
                            std::optional<SupportedLanguage> language = std::nullopt) const;

    template <LocalizationKey Key>
    QString localizedString(Key key, std::optional<SupportedLanguage> language = std::nullopt) const {
        return localizedString(rawValue(key), language);
    }
    template <LocalizationKeyWithArguments Key>
    QString localizedString(Key key, const QStringList& arguments,
                            std::optional<SupportedLanguage> language = std::nullopt) const {
        return localizedString(rawValue(key), arguments, language);
    }

    // Fills the "%@" placeholders of `text` with `arguments` in order, in one
    // pass over the text: an argument is never searched for placeholders, so
    // a name such as "%@ mix" arrives intact. Placeholders without an argument
    // stay; surplus arguments are ignored; "%d" and "%%" are left alone.
    static QString fillPlaceholders(const QString& text, const QStringList& arguments);

    // Language code -> that language's key-to-text table, for all ten.
    const QHash<QString, QHash<QString, QString>>& translations() const { return translations_; }

Q_SIGNALS:
    // Sent on every assignment of the current language, changed or not.
    void currentLanguageChanged(corvanel::SupportedLanguage language);

private:
    static Tables builtInTables();
    void attach(SettingsManager* settings) const;
    SettingsManager& settings() const;
    SupportedLanguage resolveStoredSetting() const;
    void refreshEffectiveLanguage() const;
    void publish(SupportedLanguage language);

    mutable QPointer<SettingsManager> settings_;
    PreferredLanguages preferredLanguages_;
    QHash<QString, QHash<QString, QString>> translations_;
    std::array<const QHash<QString, QString>*, 10> tables_{};
    mutable SupportedLanguage effectiveLanguage_ = SupportedLanguage::english;
    SupportedLanguage currentLanguage_ = SupportedLanguage::english;
};

}  // namespace corvanel
