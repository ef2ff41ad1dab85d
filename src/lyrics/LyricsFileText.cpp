/*
 * Reads a size-limited file and decodes it in one go, with no partial text on failure.
 */
#include "lyrics/LyricsFileText.h"

#include "platform/files/RegularFile.h"

#include <QStringDecoder>

namespace corvanel {

std::optional<QString> readLyricsFileText(const QString& path, qint64 maxBytes, QString* error) {
    const auto data = RegularFile::read(path, maxBytes, error);
    if (!data)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(*data);
    // The conversion to QString is what runs the decoder, so its error state means something only
    // afterwards.
    if (!decoder.hasError())
        return text;
    if (error)
        *error = QStringLiteral("The file is not valid UTF-8");
    return std::nullopt;
}

}  // namespace corvanel
