/*
 * Locates the README and extracts one section of it as plain paragraphs. Choosing the file and
 * parsing its text are separate: readmePath() only returns a path, and markdownSection() works on
 * text the caller has already read.
 */
#include "model/PageLinks.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <utility>

#ifndef CORVANEL_README_PATH
#define CORVANEL_README_PATH ""
#endif

namespace corvanel::PageLinks {

QString installedReadmePath(const QString& executableDirectory) {
    // Resolves ".." textually: "/usr/bin" gives "/usr/share/doc/kavio/README.md".
    return QDir::cleanPath(executableDirectory + QStringLiteral("/../share/doc/kavio/README.md"));
}

QString sourceTreeReadmePath() { return QStringLiteral(CORVANEL_README_PATH); }

QString readmePath(const QString& executableDirectory, const QString& sourceTreeReadme) {
    const QString installed = installedReadmePath(executableDirectory);
    if (QFileInfo(installed).isFile() || sourceTreeReadme.isEmpty() || !QFileInfo(sourceTreeReadme).isFile())
        return installed;
    return sourceTreeReadme;
}

std::optional<QString> markdownSection(const QString& markdown, const QString& heading) {
    const QStringList lines = markdown.split(u'\n');
    const QString title = QStringLiteral("## ") + heading;
    qsizetype at = 0;
    // Trimming lets indented lines and CRLF endings match; the first matching heading wins.
    while (at < lines.size() && lines[at].trimmed() != title)
        ++at;
    if (at == lines.size())
        return std::nullopt;
    QStringList paragraphs;
    QString paragraph;
    const auto endParagraph = [&] {
        // The exchange empties the buffer, so repeated blank lines add no empty paragraphs.
        if (!paragraph.isEmpty())
            paragraphs << std::exchange(paragraph, QString());
    };
    for (++at; at < lines.size(); ++at) {
        const QString line = lines[at].trimmed();
        // A subheading such as "### Data" ends the section too.
        if (line.startsWith(u'#'))
            break;
        if (line.isEmpty()) {
            endParagraph();
            continue;
        }
        if (!paragraph.isEmpty())
            paragraph += u' ';
        paragraph += line;
    }
    // Saves a last paragraph with no blank line after it.
    endParagraph();
    if (paragraphs.isEmpty())
        return std::nullopt;
    return paragraphs.join(QStringLiteral("\n\n"));
}

}  // namespace corvanel::PageLinks
