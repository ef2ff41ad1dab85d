/*
 * Tallies files passed over for their format and turns their extensions into a short sorted list.
 * Tallies from separate walks are joined with `merge`, which adds the counts but keeps each
 * extension once.
 */
#include "library/UnplayedFiles.h"

#include <QFileInfo>
#include <QSet>

namespace corvanel {

void UnplayedFiles::add(const QString& fileName) {
    ++count;
    // Just the part after the last dot counts, so "a.b.OGG" gives "ogg". A name without an
    // extension still raises `count`, so `count` can be above zero while the list is empty.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (!ext.isEmpty() && !extensions.contains(ext))
        extensions << ext;
}

void UnplayedFiles::merge(const UnplayedFiles& other) {
    unnamable.merge(other.unnamable);
    count += other.count;
    for (const QString& ext : other.extensions)
        if (!extensions.contains(ext))
            extensions << ext;
}

QString UnplayedFiles::extensionList() const {
    // Sorts a copy, leaving the stored list in the order met.
    QStringList sorted = extensions;
    sorted.sort();
    QStringList dotted;
    for (const QString& ext : sorted)
        dotted << QLatin1Char('.') + ext;
    return dotted.join(QStringLiteral(", "));
}

bool UnplayedFiles::isUnplayedAudioFileName(const QString& fileName) {
    static const QSet<QString> unplayed{
        QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("spx"),
        QStringLiteral("wma"), QStringLiteral("ape"), QStringLiteral("wv"),   QStringLiteral("mpc"),
        QStringLiteral("tta"), QStringLiteral("dsf"), QStringLiteral("dff"),  QStringLiteral("mka"),
        QStringLiteral("amr"), QStringLiteral("ac3"), QStringLiteral("mid"),  QStringLiteral("midi")};
    return unplayed.contains(QFileInfo(fileName).suffix().toLower());
}

}  // namespace corvanel
