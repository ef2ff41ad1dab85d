#pragma once
// One selectable source of subtitles for a track (a timed-text track inside
// the media file, or a subtitle file beside it) and the order in which the
// sources are tried.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

struct SubtitleTrackOption {
    enum class SourceKind { embedded, sidecar };

    // "embedded:<media type>:<track id>" or "sidecar:<file name>".
    QString id;
    SourceKind sourceKind = SourceKind::embedded;
    std::optional<QString> languageCode;  // normalised
    QString fallbackName;
    qint64 sortIndex = 0;

    bool operator==(const SubtitleTrackOption&) const = default;

    // Trimmed, "_" as "-", lower-cased; a three-letter ISO 639-2 base
    // language with a two-letter code is written with that code ("eng" is
    // "en", "jpn" is "ja"), so that tags of either kind meet.
    static QString normalizedLanguageCode(const QString& code);
    // The text before the first "-" of a normalised code.
    static QString baseLanguage(const QString& normalizedCode);

    // Embedded before sidecar, then by sort index, then by id (scalar order).
    static bool sortsBefore(const SubtitleTrackOption& a, const SubtitleTrackOption& b);
    static QList<SubtitleTrackOption> sorted(QList<SubtitleTrackOption> options);

    // The options in trying order: the one that the preference, or else the
    // interface language, selects first; the others after it, sorted.
    // `preferredLanguages` stands for the system's list when the interface
    // language is "auto" (none: read from the system).
    static QList<SubtitleTrackOption> availableOptions(const QList<SubtitleTrackOption>& options,
                                                       const QString& preference, const QString& interfaceLanguage,
                                                       const std::optional<QStringList>& preferredLanguages = {});
    // The same with the stored preference and interface language of the
    // settings. Main thread.
    static QList<SubtitleTrackOption> availableOptions(const QList<SubtitleTrackOption>& options);

    static std::optional<SubtitleTrackOption> preferredOption(
        const QList<SubtitleTrackOption>& options, const QString& preference, const QString& interfaceLanguage,
        const std::optional<QStringList>& preferredLanguages = {});
    // "option:<id>[|lang:<code>]" gives the id; nothing when empty.
    static std::optional<QString> optionIDFromPreference(const QString& preference);
    // "lang:<code>" or "...|lang:<code>" gives the normalised code.
    static std::optional<QString> languageFromPreference(const QString& preference);
    // The code, its Chinese script and region variants, then its base.
    static QStringList languageCandidates(const QString& code);
    // An exact match for the earliest candidate, else a base-language match.
    static std::optional<SubtitleTrackOption> bestLanguageMatch(const QList<SubtitleTrackOption>& options,
                                                                const QStringList& candidates);
    // One of the ten interface-language codes; "en" when none applies.
    static QString appLanguageFromPreferredLanguages(const QStringList& preferredLanguages);
    // The system's preferred languages, most preferred first.
    static QStringList systemPreferredLanguages();
};

QString rawValue(SubtitleTrackOption::SourceKind kind);
std::optional<SubtitleTrackOption::SourceKind> subtitleSourceKindFromRawValue(const QString& raw);

// The list without empty texts and without later repeats.
QStringList uniqueNonEmptyStrings(const QStringList& strings);

// Hash over all five fields, for sets and maps of options.
size_t qHash(const SubtitleTrackOption& option, size_t seed = 0);

}  // namespace corvanel
