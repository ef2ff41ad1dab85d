// Artist and title texts made into file names: safe, bounded, and still the
// same text after UTF-8 encoding.
#include "FuzzSupport.h"
#include "model/TextSanitizers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    // Raw UTF-16 units, so lone surrogates come in as they would from outside.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    const QString name = sanitizedFileName(text);
    fuzz::require(QString::fromUtf8(name.toUtf8()) == name, "name survives UTF-8", name);
    fuzz::require(!name.contains(u'/') && !name.contains(QChar(0)), "name is one component", name);
    const QString file = lyricsFileName(text, text.left(text.size() / 2));
    fuzz::require(file.toUtf8().size() <= 255, "name within 255 bytes", file);
    fuzz::require(QString::fromUtf8(file.toUtf8()) == file, "file name survives UTF-8", file);
    return 0;
}
