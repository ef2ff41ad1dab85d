// Bytes of a subtitle file or metadata item as text, and that text cleaned.
#include "FuzzSupport.h"
#include "platform/text/SubtitleTextCleaner.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/SubtitleTextDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QByteArray input = fuzz::bytes(data, size);
    if (const auto text = decodeSubtitleBytes(input)) {
        const QString cleaned = cleanSubtitleText(*text);
        fuzz::require(cleanSubtitleText(cleaned).size() <= cleaned.size(), "cleaning grows text");
    }
    EmbeddedSubtitleParser::decodeText(input);
    // The raw bytes as Latin-1 text reach the cleaner's every branch.
    cleanSubtitleText(QString::fromLatin1(input));
    return 0;
}
