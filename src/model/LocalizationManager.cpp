/*
 * Looks up interface texts by key and keeps two languages: the effective one, which lookups use by
 * default, and the current one, which observers are told about. A change of the stored setting by
 * itself refreshes only the effective language; the current one follows when setLanguage or
 * applyLanguagePreference publishes it. Reading the effective language goes through settings()
 * first, so a destroyed settings object is replaced before the cached value is used.
 */
#include "model/LocalizationManager.h"

#include "model/SettingsManager.h"
#include "model/TextDirection.h"
#include "model/translations/TranslationTables.h"
#include "platform/text/PreferredLanguages.h"

namespace corvanel {

using namespace Qt::StringLiterals;

namespace {

const QString kAuto = u"auto"_s;
const QString kPlaceholder = u"%@"_s;

// shared() and setShared() work on this one slot; finding it empty is what makes shared() create a
// manager.
std::unique_ptr<LocalizationManager>& sharedSlot() {
    static std::unique_ptr<LocalizationManager> instance;
    return instance;
}

// The enumerator's value is the array index, so the values have to run from 0 to 9 without gaps to
// fit Tables.
std::size_t indexOf(SupportedLanguage language) { return static_cast<std::size_t>(language); }

}  // namespace

LocalizationManager::LocalizationManager(SettingsManager* settings, PreferredLanguages preferredLanguages,
                                         QObject* parent)
    : LocalizationManager(builtInTables(), settings, std::move(preferredLanguages), parent) {}

LocalizationManager::LocalizationManager(const Tables& tables, SettingsManager* settings,
                                         PreferredLanguages preferredLanguages, QObject* parent)
    : QObject(parent),
      preferredLanguages_(preferredLanguages ? std::move(preferredLanguages)
                                             : PreferredLanguages(systemPreferredLanguages)) {
    // The copies share their data with the process-wide tables; the map is
    // never changed afterwards, so pointers into it stay valid.
    for (SupportedLanguage language : allCases<SupportedLanguage>())
        translations_.insert(rawValue(language), tables[indexOf(language)]);
    // A second loop is needed because inserting into a QHash can move its entries: addresses are
    // taken only once the map is complete.
    for (SupportedLanguage language : allCases<SupportedLanguage>())
        tables_[indexOf(language)] = &*translations_.constFind(rawValue(language));
    attach(settings ? settings : &SettingsManager::shared());
    // Assigned directly instead of through publish, so construction sends no signal.
    currentLanguage_ = effectiveLanguage_;
}

LocalizationManager::~LocalizationManager() = default;

LocalizationManager::Tables LocalizationManager::builtInTables() {
    Tables tables;
    for (SupportedLanguage language : allCases<SupportedLanguage>())
        tables[indexOf(language)] = translations::table(language);
    return tables;
}

LocalizationManager& LocalizationManager::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<LocalizationManager>();
    return *slot;
}

void LocalizationManager::setShared(std::unique_ptr<LocalizationManager> manager) { sharedSlot() = std::move(manager); }

void LocalizationManager::attach(SettingsManager* settings) const {
    settings_ = settings;
    // With `this` as the context object, the connection ends when either side is destroyed, so
    // attaching to a successor leaves no stale one behind.
    connect(settings, &SettingsManager::appLanguageChanged, this,
            [this](const QString&) { refreshEffectiveLanguage(); });
    refreshEffectiveLanguage();
}

// The settings object may go away (tests replace the shared one); the manager
// then follows the shared settings from the next use on.
SettingsManager& LocalizationManager::settings() const {
    // The QPointer turns null when the settings object is destroyed. Attaching again also
    // recomputes the cached language, as the new settings may store another choice.
    if (!settings_)
        attach(&SettingsManager::shared());
    return *settings_;
}

SupportedLanguage LocalizationManager::resolveStoredSetting() const {
    const QString stored = settings_ ? settings_->appLanguage() : kAuto;
    if (stored != kAuto) {
        if (const std::optional<SupportedLanguage> language = fromRawValue<SupportedLanguage>(stored))
            return *language;
    }
    // "auto", or a code that is none of ours (left stored as it is).
    return fromPreferredLanguages(preferredLanguages_());
}

void LocalizationManager::refreshEffectiveLanguage() const { effectiveLanguage_ = resolveStoredSetting(); }

SupportedLanguage LocalizationManager::effectiveLanguage() const {
    (void)settings();
    return effectiveLanguage_;
}

void LocalizationManager::setLanguage(std::optional<SupportedLanguage> language) {
    settings().setAppLanguage(language ? rawValue(*language) : kAuto);
    // Recomputed here too, so that what is published does not rest on the setter having signalled
    // a change.
    refreshEffectiveLanguage();
    publish(effectiveLanguage_);
}

void LocalizationManager::applyLanguagePreference() {
    (void)settings();
    refreshEffectiveLanguage();
    publish(effectiveLanguage_);
}

void LocalizationManager::publish(SupportedLanguage language) {
    // Assigned before the signal, so a slot that reads currentLanguage() sees the new value.
    currentLanguage_ = language;
    Q_EMIT currentLanguageChanged(language);
}

QString LocalizationManager::localizedString(const QString& key, std::optional<SupportedLanguage> language) const {
    const SupportedLanguage chosen = language ? *language : effectiveLanguage();
    const QHash<QString, QString>& table = *tables_[indexOf(chosen)];
    // An entry with an empty text still counts as found and does not fall back to English.
    if (const auto found = table.constFind(key); found != table.constEnd())
        return *found;
    if (chosen != SupportedLanguage::english) {
        const QHash<QString, QString>& english = *tables_[indexOf(SupportedLanguage::english)];
        if (const auto found = english.constFind(key); found != english.constEnd())
            return *found;
    }
    return key;
}

QString LocalizationManager::localizedString(const QString& key, const QStringList& arguments,
                                             std::optional<SupportedLanguage> language) const {
    return fillPlaceholders(localizedString(key, language), arguments);
}

QString LocalizationManager::fillPlaceholders(const QString& text, const QStringList& arguments) {
    if (arguments.isEmpty())
        return text;
    QString result;
    qsizetype from = 0;
    // An argument that reads in the other direction than the text (".ogg" or
    // a Latin name in an Arabic sentence) is set apart so it keeps its own.
    const Qt::LayoutDirection direction = TextDirection::of(text, Qt::LayoutDirectionAuto);
    // For "Play %@ in %@" with the single argument "%@ mix", the placeholder is found at 5, "Play
    // " and the argument are appended, and `from` becomes 7. The loop then ends and the tail " in
    // %@" is copied as it is. The search runs over `text`, not `result`, which is why the
    // argument's own "%@" is not filled.
    for (const QString& argument : arguments) {
        const qsizetype at = text.indexOf(kPlaceholder, from);
        if (at < 0)
            break;
        result += QStringView(text).mid(from, at - from);
        result += TextDirection::isolated(argument, direction);
        from = at + kPlaceholder.size();
    }
    result += QStringView(text).mid(from);
    return result;
}

QString localizedText(const QString& key) { return LocalizationManager::shared().localizedString(key); }

QString localizedText(const QString& key, const QStringList& arguments) {
    return LocalizationManager::shared().localizedString(key, arguments);
}

}  // namespace corvanel
