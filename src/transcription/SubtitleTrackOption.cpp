/*
 * Picks the subtitle track that fits the user best and orders the others behind it.
 * preferredOption tries the stored track id, the stored language, the interface language and
 * finally the first track in sort order; availableOptions then moves the winner to the front.
 * Language comparisons rest on normalizedLanguageCode, which brings tags to lower case, hyphens
 * and a two-letter base where ICU knows one. The selection works on its arguments, apart from the
 * overload that reads SettingsManager and the fallback to the system's languages.
 */
#include "transcription/SubtitleTrackOption.h"

#include "model/SettingsManager.h"
#include "transcription/UnicodeText.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <unicode/locid.h>

namespace corvanel {
namespace {

// ISO 639-2 (terminological or bibliographic) to ISO 639-1 through ICU's
// alias data; codes without a two-letter form stay as they are.
QString twoLetterLanguage(const QString& base) {
    if (base.size() != 3)
        return base;
    // Only lower-case ASCII goes on to ICU, which also makes the Latin-1 conversion below
    // lossless. The caller has to lower the case first.
    for (QChar c : base)
        if (c < u'a' || c > u'z')
            return base;
    const icu::Locale canonical = icu::Locale::createCanonical(base.toLatin1().constData());
    const QString language = QString::fromLatin1(canonical.getLanguage());
    return language.size() == 2 ? language : base;
}

}  // namespace

QString rawValue(SubtitleTrackOption::SourceKind kind) {
    return kind == SubtitleTrackOption::SourceKind::embedded ? QStringLiteral("embedded") : QStringLiteral("sidecar");
}

// The inverse of rawValue, so the strings in both must stay the same. Other text, including a
// different case, gives nothing.
std::optional<SubtitleTrackOption::SourceKind> subtitleSourceKindFromRawValue(const QString& raw) {
    if (raw == QLatin1String("embedded"))
        return SubtitleTrackOption::SourceKind::embedded;
    if (raw == QLatin1String("sidecar"))
        return SubtitleTrackOption::SourceKind::sidecar;
    return std::nullopt;
}

// The first occurrence keeps its place, which matters to languageCandidates, where order is
// priority.
QStringList uniqueNonEmptyStrings(const QStringList& strings) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& s : strings) {
        if (s.isEmpty() || seen.contains(s))
            continue;
        seen.insert(s);
        out << s;
    }
    return out;
}

size_t qHash(const SubtitleTrackOption& option, size_t seed) {
    // has_value is hashed separately so that a missing language code and an empty one feed
    // different input.
    return qHashMulti(seed, option.id, rawValue(option.sourceKind), option.languageCode.has_value(),
                      option.languageCode.value_or(QString()), option.fallbackName, option.sortIndex);
}

QString SubtitleTrackOption::normalizedLanguageCode(const QString& code) {
    QString n = code.trimmed();
    n.replace(u'_', u'-');
    n = n.toLower();
    const qsizetype dash = n.indexOf(u'-');
    const QString base = dash < 0 ? n : n.left(dash);
    const QString mapped = twoLetterLanguage(base);
    // Only the base is swapped and the rest of the tag stays: "DEU_at" becomes "deu-at", then
    // "de-at". An unmapped base returns the tag as it is.
    return mapped == base ? n : mapped + n.mid(base.size());
}

// Looks for a hyphen only, so the code must already be normalised.
QString SubtitleTrackOption::baseLanguage(const QString& normalizedCode) {
    const qsizetype dash = normalizedCode.indexOf(u'-');
    return dash < 0 ? normalizedCode : normalizedCode.left(dash);
}

bool SubtitleTrackOption::sortsBefore(const SubtitleTrackOption& a, const SubtitleTrackOption& b) {
    if (a.sourceKind != b.sourceKind)
        return a.sourceKind == SourceKind::embedded;
    if (a.sortIndex != b.sortIndex)
        return a.sortIndex < b.sortIndex;
    // The id breaks ties, so tracks with different ids come out in the same order whatever order
    // they arrived in.
    return text::compareScalars(a.id, b.id) < 0;
}

QList<SubtitleTrackOption> SubtitleTrackOption::sorted(QList<SubtitleTrackOption> options) {
    std::stable_sort(options.begin(), options.end(), &SubtitleTrackOption::sortsBefore);
    return options;
}

// Reads the id out of "option:ID" or "option:ID|lang:CODE": "option:7|lang:de" gives "7". A blank
// id counts as none.
std::optional<QString> SubtitleTrackOption::optionIDFromPreference(const QString& preference) {
    static const QString prefix = QStringLiteral("option:");
    if (!preference.startsWith(prefix))
        return std::nullopt;
    QString rest = preference.mid(prefix.size());
    const qsizetype lang = rest.indexOf(QLatin1String("|lang:"));
    if (lang >= 0)
        rest.truncate(lang);
    rest = rest.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

// Accepts "lang:de" as well as the tail of "option:7|lang:de"; the second form lets
// preferredOption fall back on the language when track 7 is gone. A bare "lang:" gives an empty
// code, which languageCandidates turns into an empty list that matches nothing.
std::optional<QString> SubtitleTrackOption::languageFromPreference(const QString& preference) {
    static const QString prefix = QStringLiteral("lang:");
    static const QString marker = QStringLiteral("|lang:");
    if (preference.startsWith(prefix))
        return normalizedLanguageCode(preference.mid(prefix.size()));
    const qsizetype at = preference.indexOf(marker);
    if (at >= 0)
        return normalizedLanguageCode(preference.mid(at + marker.size()));
    return std::nullopt;
}

// Lists codes from most to least specific: "zh_Hans" gives "zh-hans", "zh-cn", "zh-sg", "zh". For
// a plain "en" the base repeats the code and is dropped.
QStringList SubtitleTrackOption::languageCandidates(const QString& code) {
    const QString n = normalizedLanguageCode(code);
    QStringList list{n};
    if (n == QLatin1String("zh-hans"))
        list << QStringLiteral("zh-cn") << QStringLiteral("zh-sg");
    if (n == QLatin1String("zh-hant"))
        list << QStringLiteral("zh-tw") << QStringLiteral("zh-hk") << QStringLiteral("zh-mo");
    list << baseLanguage(n);
    return uniqueNonEmptyStrings(list);
}

std::optional<SubtitleTrackOption> SubtitleTrackOption::bestLanguageMatch(const QList<SubtitleTrackOption>& options,
                                                                          const QStringList& candidates) {
    // Normalised once up front and parallel to options by index. Tracks without a language hold
    // nothing and cannot match in either pass.
    QList<std::optional<QString>> codes;
    codes.reserve(options.size());
    for (const SubtitleTrackOption& o : options)
        codes << (o.languageCode ? std::optional<QString>(normalizedLanguageCode(*o.languageCode)) : std::nullopt);
    // Every candidate is tried for an exact match before any is tried by base. With tracks "en-gb"
    // and "en" and candidates "en-us" and "en", the second track wins although the first shares
    // the base.
    for (const QString& candidate : candidates)
        for (qsizetype i = 0; i < options.size(); ++i)
            if (codes[i] && *codes[i] == candidate)
                return options[i];
    // Here "pt" accepts a "pt-br" track. Candidates come before tracks in the loops, so an earlier
    // candidate beats an earlier track.
    for (const QString& candidate : candidates) {
        const QString base = baseLanguage(candidate);
        for (qsizetype i = 0; i < options.size(); ++i)
            if (codes[i] && baseLanguage(*codes[i]) == base)
                return options[i];
    }
    return std::nullopt;
}

QString SubtitleTrackOption::appLanguageFromPreferredLanguages(const QStringList& preferredLanguages) {
    // The user's order decides, and languages outside the lists are passed over: "it-IT" followed
    // by "fr-FR" gives "fr".
    for (const QString& identifier : preferredLanguages) {
        const QString l = identifier.toLower();
        // These must be tested before the plain "zh" prefix, which would otherwise claim
        // Traditional Chinese tags too.
        for (const char* prefix : {"zh-hant", "zh-tw", "zh-hk", "zh-mo"})
            if (l.startsWith(QLatin1String(prefix)))
                return QStringLiteral("zh-Hant");
        if (l.startsWith(QLatin1String("zh")))
            return QStringLiteral("zh-Hans");
        for (const char* code : {"ja", "ko", "de", "fr", "es", "pt", "ar", "en"})
            if (l.startsWith(QLatin1String(code)))
                return QString::fromLatin1(code);
    }
    return QStringLiteral("en");
}

QStringList SubtitleTrackOption::systemPreferredLanguages() { return QLocale::system().uiLanguages(); }

std::optional<SubtitleTrackOption> SubtitleTrackOption::preferredOption(
    const QList<SubtitleTrackOption>& options, const QString& preference, const QString& interfaceLanguage,
    const std::optional<QStringList>& preferredLanguages) {
    // Sorted first, so that ties within each step below go to embedded tracks and then to lower
    // indexes.
    const QList<SubtitleTrackOption> ordered = sorted(options);
    // An id that is no longer among the tracks is not an error: control falls through to the
    // language part of the same preference.
    if (const auto id = optionIDFromPreference(preference)) {
        for (const SubtitleTrackOption& o : ordered)
            if (o.id == *id)
                return o;
    }
    if (const auto language = languageFromPreference(preference)) {
        if (auto match = bestLanguageMatch(ordered, languageCandidates(*language)))
            return match;
    }
    // Only "auto" consults the preferred languages; another setting is used directly as a language
    // code.
    const QString code =
        interfaceLanguage == QLatin1String("auto")
            ? appLanguageFromPreferredLanguages(preferredLanguages.value_or(systemPreferredLanguages()))
            : interfaceLanguage;
    if (auto match = bestLanguageMatch(ordered, languageCandidates(code)))
        return match;
    // Reached when no language fits. The result is empty only when there are no tracks at all.
    if (ordered.isEmpty())
        return std::nullopt;
    return ordered.first();
}

QList<SubtitleTrackOption> SubtitleTrackOption::availableOptions(const QList<SubtitleTrackOption>& options,
                                                                 const QString& preference,
                                                                 const QString& interfaceLanguage,
                                                                 const std::optional<QStringList>& preferredLanguages) {
    const auto preferred = preferredOption(options, preference, interfaceLanguage, preferredLanguages);
    if (!preferred)
        return sorted(options);
    QList<SubtitleTrackOption> rest;
    // The winner is removed by id, so ids are expected to be unique. If c wins among a, b and c,
    // sorted in that order, the result is c, a, b.
    for (const SubtitleTrackOption& o : options)
        if (o.id != preferred->id)
            rest << o;
    QList<SubtitleTrackOption> result{*preferred};
    result << sorted(rest);
    return result;
}

QList<SubtitleTrackOption> SubtitleTrackOption::availableOptions(const QList<SubtitleTrackOption>& options) {
    const SettingsManager& settings = SettingsManager::shared();
    return availableOptions(options, settings.subtitleTrackPreference(), settings.appLanguage());
}

}  // namespace corvanel
