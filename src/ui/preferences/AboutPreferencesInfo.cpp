/*
 * Supplies the version, build number and build date as text. The version and number fall back to
 * fixed values when blank, and the date is the modification time of the running executable,
 * formatted by ICU.
 */
#include "ui/preferences/AboutPreferencesInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>

#ifndef CORVANEL_BUILD_NUMBER
// Has to be a string literal, because QStringLiteral takes it below.
#define CORVANEL_BUILD_NUMBER "1"
#endif

namespace corvanel {

QString AboutPreferencesInfo::appVersion() {
    const QString version = QCoreApplication::applicationVersion().trimmed();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString AboutPreferencesInfo::buildNumber() {
    const QString number = QStringLiteral(CORVANEL_BUILD_NUMBER).trimmed();
    return number.isEmpty() ? QStringLiteral("1") : number;
}

// An empty path, a lacking file or an unreadable time yields the current time, so the result is
// always valid.
QDateTime AboutPreferencesInfo::modificationDate(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QDateTime::currentDateTime();
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? modified : QDateTime::currentDateTime();
}

QString AboutPreferencesInfo::buildDateString() {
    return mediumDate(modificationDate(QCoreApplication::applicationFilePath()));
}

QString AboutPreferencesInfo::mediumDate(const QDateTime& date, const QString& localeTag) {
    const QString tagText = localeTag.isEmpty() ? QLocale::system().bcp47Name() : localeTag;
    const QByteArray tag = tagText.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag.constData(), status);
    // A tag ICU cannot parse leads to its default locale instead of no date.
    if (U_FAILURE(status))
        locale = icu::Locale::getDefault();
    const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!formatter || !date.isValid())
        return QLocale::system().toString(date.date(), QLocale::ShortFormat);
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, as Qt does, so no conversion is needed.
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    // Both sides hold UTF-16. The length is passed because the buffer need not end in a null, and
    // QString copies it before text goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace corvanel
