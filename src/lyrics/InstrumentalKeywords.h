#pragma once
// Whether a title or a file path names an instrumental, karaoke or
// soundtrack version, which has no lyrics to look for.

#include <QString>
#include <QStringList>

namespace corvanel {

class InstrumentalKeywords {
public:
    // The keywords, Latin ones in lower case.
    static const QStringList& keywords();

    // Latin keywords match whole words (ICU word breaks, "." and "_" also
    // separate; a plural "s" is allowed), so "inst" is not found in
    // "Against"; the others (Japanese, Chinese, Korean) match as substrings.
    static bool matches(const QString& text);
    // The same for each folder and file name of a path.
    static bool matchesPath(const QString& path);
};

}  // namespace corvanel
