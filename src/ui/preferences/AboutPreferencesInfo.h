#pragma once

#include <QDateTime>
#include <QString>

namespace corvanel {

// What the About pane shows of this build.
class AboutPreferencesInfo {
public:
    // The application's version, "1.0.0" when none is set.
    static QString appVersion();
    // The commit count when the build was configured, "1" without git.
    static QString buildNumber();
    // The executable's modification date in the medium date style of the
    // system locale; today when the file cannot be read.
    static QString buildDateString();
    // `date` in the medium date style of `localeTag` (BCP 47, the system
    // locale when empty), no time.
    static QString mediumDate(const QDateTime& date, const QString& localeTag = QString());
    // The date of the file at `path`, nothing invalid: now when unreadable.
    static QDateTime modificationDate(const QString& path);
};

}  // namespace corvanel
