// SubRip and WebVTT text, and pasted text of any form.
#include "FuzzSupport.h"
#include "transcription/SidecarSubtitleParser.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QString text = fuzz::utf8(data, size);
    for (const char* ext : {"srt", "vtt"})
        for (const TimedSubtitleLine& line : SidecarSubtitleParser::parseSubtitleFileText(text, QLatin1String(ext)))
            fuzz::require(std::isfinite(line.start) && line.start < line.end && !line.text.isEmpty(), ext);
    // Pasted text may give a line of no length, so equal times pass here, while the file formats
    // above need start < end.
    for (const TimedSubtitleLine& line : SidecarSubtitleParser::parseSubtitleText(text, 60.0))
        fuzz::require(line.start <= line.end, "pasted text");
    // No result is checked: the call only has to return on any input.
    SidecarSubtitleParser::cueBlocks(text);
    return 0;
}
