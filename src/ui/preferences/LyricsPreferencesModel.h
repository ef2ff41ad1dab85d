#pragma once

#include <QDate>
#include <QString>

namespace corvanel {

// The Lyrics pane's rules: the folder's statistics (measured off the main
// thread), the size text and the suggested archive name.
class LyricsPreferencesModel {
public:
    struct Statistics {
        qint64 count = 0;  // entries not starting with "." that are regular files
        qint64 bytes = 0;
    };
    // Lists `folder`; an unreadable or missing folder counts as empty.
    // Safe on any thread.
    static Statistics measure(const QString& folder);
    // 1000-based units, bytes to GB: "0 B", "999 B", "1.5 KB", "12 MB".
    static QString sizeText(qint64 bytes);
    // "Corvanel_Lyrics_" + the medium date of `localeTag` with "/" as "-" + ".zip".
    static QString exportName(const QDate& date, const QString& localeTag = QString());
};

}  // namespace corvanel
