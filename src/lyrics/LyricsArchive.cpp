/*
 * Packs the named files of one folder into a ZIP through libzip, stopping at the first failure.
 * Files are only registered in the loop; zip_close() does the reading and writing, so the sources
 * must stay in place until it returns.
 */
#include "lyrics/LyricsArchive.h"

#include <QFile>

#include <zip.h>

namespace corvanel {
namespace {

QString archiveError(zip_t* archive) { return QString::fromLocal8Bit(zip_strerror(archive)); }

}  // namespace

bool LyricsArchive::write(const QString& sourceFolder, const QStringList& names, const QString& folderInArchive,
                          const QString& destination, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    int code = 0;
    // libzip writes the archive to "<destination>.XXXXXX" on zip_close and
    // renames it; it removes that temporary itself when the write fails.
    zip_t* archive = zip_open(QFile::encodeName(destination).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        // No archive handle exists after a failed open, so the message has to be built from the
        // bare error code.
        zip_error_t details;
        zip_error_init_with_code(&details, code);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&details));
        zip_error_fini(&details);
        return fail(text);
    }
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(sourceFolder + u'/' + name);
        zip_source_t* source = zip_source_file(archive, path.constData(), 0, -1);
        if (!source) {
            // The message belongs to the archive and must be copied before zip_discard() frees it.
            const QString text = archiveError(archive);
            zip_discard(archive);
            return fail(text);
        }
        const QByteArray entry = (folderInArchive + u'/' + name).toUtf8();
        // On success the archive takes over the source; on failure it still belongs to this code
        // and must be freed. A repeated name replaces the earlier entry.
        if (zip_file_add(archive, entry.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            const QString text = archiveError(archive);
            zip_source_free(source);
            zip_discard(archive);
            return fail(text);
        }
    }
    if (zip_close(archive) != 0) {
        const QString text = archiveError(archive);
        // A failed zip_close() leaves the archive open, so it must still be discarded.
        zip_discard(archive);
        return fail(text);
    }
    return true;
}

}  // namespace corvanel
