/*
 * Finds a font file by name, hands its bytes to Qt and remembers which family Qt gave it under the
 * font's own PostScript name. That name is read here straight from the file's "name" table. The
 * folder override, the name map and the set of registered files are function-local statics shared
 * by the whole process, so registration has to come before a family lookup can succeed.
 */
#include "model/FontLoader.h"

#include "platform/notify/Console.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

namespace corvanel {
namespace {

QStringList& customDirectories() {
    static QStringList dirs;
    return dirs;
}

QHash<QString, QString>& familiesByPostScriptName() {
    static QHash<QString, QString> families;
    return families;
}

QSet<QString>& registeredFiles() {
    static QSet<QString> files;
    return files;
}

QString findFont(const QString& fileName) {
    for (const QString& dir : FontLoader::searchDirectories()) {
        // The cheap direct check comes before the recursive walk. Folders are tried in order, so a
        // match deep in an earlier folder beats a direct one in a later folder.
        const QString direct = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(direct).isFile())
            return direct;
        // The name acts as a wildcard pattern here, and linked folders are entered too.
        QDirIterator it(dir, {fileName}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

// Neither reader checks bounds; the caller must first make sure that two or four bytes exist at
// the position.
quint16 be16(const QByteArray& d, qsizetype at) { return qFromBigEndian<quint16>(d.constData() + at); }
quint32 be32(const QByteArray& d, qsizetype at) { return qFromBigEndian<quint32>(d.constData() + at); }

// Name id 6 of the font's "name" table; empty when the file does not say.
QString postScriptName(const QByteArray& font) {
    if (font.size() < 12)
        return {};
    const quint16 tableCount = be16(font, 4);
    for (quint16 i = 0; i < tableCount; ++i) {
        // Table records are 16 bytes each after the 12-byte header, so record 2 starts at 44.
        // Within a record the tag is at 0, the table's offset at 8 and its length at 12.
        const qsizetype record = 12 + qsizetype(i) * 16;
        if (record + 16 > font.size())
            return {};
        if (font.mid(record, 4) != "name")
            continue;
        const qsizetype table = be32(font, record + 8);
        const qsizetype length = be32(font, record + 12);
        // The six bytes required are the table's header, which the next two reads rely on.
        if (table < 0 || length < 6 || table + length > font.size())
            return {};
        const quint16 count = be16(font, table + 2);
        const qsizetype strings = table + be16(font, table + 4);
        for (quint16 n = 0; n < count; ++n) {
            // Name entries are 12 bytes each after the 6-byte header; one that runs past the table
            // ends the search with no name.
            const qsizetype entry = table + 6 + qsizetype(n) * 12;
            if (entry + 12 > table + length)
                return {};
            const quint16 platform = be16(font, entry);
            const quint16 nameID = be16(font, entry + 6);
            const qsizetype size = be16(font, entry + 8);
            const qsizetype offset = strings + be16(font, entry + 10);
            // An entry whose text would run past the end of the file is skipped, so a later entry
            // with id 6 can still supply the name.
            if (nameID != 6 || offset + size > font.size())
                continue;
            const QByteArray raw = font.mid(offset, size);
            if (platform == 3 || platform == 0) {  // UTF-16BE
                QString text;
                // Stops before a lone last byte: five bytes give two characters.
                for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                    text.append(QChar(be16(raw, k)));
                return text;
            }
            // Other platforms' text is taken as one byte per character. The first usable entry
            // with id 6 decides, whatever its language.
            return QString::fromLatin1(raw);
        }
        return {};
    }
    return {};
}

}  // namespace

QStringList FontLoader::searchDirectories() {
    // Custom folders replace the defaults entirely rather than being added to them.
    if (!customDirectories().isEmpty())
        return customDirectories();
    QStringList dirs{QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs << data + QStringLiteral("/fonts");
    // The standard locations often include /usr/share, which has then already produced this
    // folder; the check avoids searching it twice.
    if (!dirs.contains(QStringLiteral("/usr/share/fonts")))
        dirs << QStringLiteral("/usr/share/fonts");
    return dirs;
}

void FontLoader::setSearchDirectories(const QStringList& directories) { customDirectories() = directories; }

QString FontLoader::familyForPostScriptName(const QString& name) { return familiesByPostScriptName().value(name); }

void FontLoader::registerCustomFonts() {
    Console::print(QStringLiteral("🔧 Registering custom fonts..."));
    registerFont(QString::fromLatin1(kSevenSegmentFileName));
    Console::print(QStringLiteral("✨ Font registration completed"));
}

void FontLoader::registerFont(const QString& fileName) {
    const QString path = findFont(fileName);
    if (path.isEmpty()) {
        Console::print(QStringLiteral("⚠️ Font file not found: ") + fileName);
        Console::print(QStringLiteral("   Searched in Bundle resources"));
        return;
    }
    Console::print(QStringLiteral("📁 Font file found at: ") + path);

    QFile file(path);
    // A file that cannot be opened gives empty data, which becomes id -1 below and is reported as
    // a failed font.
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Links are resolved, so one file reached by two paths is registered only once.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (registeredFiles().contains(canonical)) {
        Console::print(QStringLiteral("⚠️ Failed to register font %1: %2")
                           .arg(fileName, QStringLiteral("The file has already been registered in this process.")));
        return;
    }
    const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        // Qt accepted the data but named no family, so the registration is undone.
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
        Console::print(QStringLiteral("⚠️ Failed to create font from file: ") + fileName);
        return;
    }
    // Recorded only after success, so a font that failed can be tried again.
    registeredFiles().insert(canonical);
    const QString psName = postScriptName(data);
    if (psName.isEmpty()) {
        Console::print(QStringLiteral("✅ Successfully registered font: ") + fileName);
        return;
    }
    // Only the first family is kept, and a later font with the same PostScript name replaces the
    // entry. A font without such a name stays registered with Qt but cannot be found through
    // familyForPostScriptName.
    familiesByPostScriptName().insert(psName, families.first());
    Console::print(QStringLiteral("✅ Successfully registered font: %1 (PostScript name: %2)").arg(fileName, psName));
}

}  // namespace corvanel
