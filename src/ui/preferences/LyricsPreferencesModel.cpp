/*
 * Turns a folder into a file count and byte total, a byte total into short text, and a date into
 * an archive name, keeping no state between calls.
 */
#include "ui/preferences/LyricsPreferencesModel.h"

#include "platform/files/DirectoryListing.h"
#include "platform/files/RegularFile.h"
#include "ui/preferences/AboutPreferencesInfo.h"

#include <QDateTime>

namespace corvanel {

LyricsPreferencesModel::Statistics LyricsPreferencesModel::measure(const QString& folder) {
    Statistics stats;
    const auto entries = DirectoryListing::list(folder);
    if (!entries)
        return stats;
    for (const DirectoryEntry& entry : *entries) {
        if (entry.kind != DirectoryEntry::Kind::file || entry.name.startsWith(u'.'))
            continue;
        ++stats.count;
        // A file whose size can't be read still counts, adding 0 bytes.
        stats.bytes += RegularFile::size(entry.path).value_or(0);
    }
    return stats;
}

QString LyricsPreferencesModel::sizeText(qint64 bytes) {
    if (bytes < 1000)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" B");
    static const char* units[] = {"KB", "MB", "GB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    while (value >= 1000 && unit < 2) {
        value /= 1000;
        ++unit;
    }
    // Values under 10 keep one decimal and larger ones round to a whole number. A trailing ".0"
    // goes, so 2000 bytes become 2.0 and then "2 KB".
    const QString number = value < 10 ? QString::number(value, 'f', 1) : QString::number(qint64(value + 0.5));
    return (number.endsWith(QLatin1String(".0")) ? number.chopped(2) : number) + u' ' + QLatin1String(units[unit]);
}

QString LyricsPreferencesModel::exportName(const QDate& date, const QString& localeTag) {
    QString text = AboutPreferencesInfo::mediumDate(QDateTime(date, QTime(12, 0)), localeTag);
    // A slash in the date would act as a path separator in the suggested file name.
    text.replace(u'/', u'-');
    return QStringLiteral("Corvanel_Lyrics_") + text + QStringLiteral(".zip");
}

}  // namespace corvanel
