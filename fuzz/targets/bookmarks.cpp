// Stored bookmark data of files.
#include "FuzzSupport.h"
#include "platform/files/FileBookmark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvanel::FileBookmark::resolve(corvanel::fuzz::bytes(data, size));
    return 0;
}
