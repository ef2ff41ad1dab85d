/*
 * Asks TagLib for the channel count of a regular file; whatever goes wrong on the way ends in an
 * empty result.
 */
#include "platform/media/AudioChannelCount.h"

#include <QFile>
#include <QFileInfo>
#include <taglib/tfilestream.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>

namespace corvanel {

std::optional<int> audioChannelCount(const QString& path) {
    const QFileInfo info(path);
    // Regular files only: a FIFO would block the reader.
    if (!info.isFile())
        return std::nullopt;
    const QByteArray name = QFile::encodeName(info.canonicalFilePath());
    // Opened read-only. The FileRef reads through this stream without owning it, so the stream has
    // to be declared first.
    TagLib::FileStream stream(name.constData(), true);
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Fast);
    if (ref.isNull() || !ref.audioProperties())
        return std::nullopt;
    const int channels = ref.audioProperties()->channels();
    if (channels <= 0)
        return std::nullopt;
    return channels;
}

}  // namespace corvanel
