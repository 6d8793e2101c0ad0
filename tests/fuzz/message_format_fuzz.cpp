// Resource texts are user-overridable: no format may read or write out of bounds.
#include "platform/message_format.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string format(reinterpret_cast<const char *>(data), size);
    const char *texts[2] = {"first", "second text"};
    const long numbers[2] = {static_cast<long>(size), -7};
    char small[16];
    char large[1024];
    // Both texts together take 16 characters and a NUL, one more than small holds, so a format
    // using both reaches its limit.
    qz::FormatMessageText(format.c_str(), texts, numbers, small, sizeof small);
    qz::FormatMessageText(format.c_str(), texts, numbers, large, sizeof large);
    // With no arguments given, a format that refers to one has nothing behind it.
    qz::FormatMessageText(format.c_str(), {}, {}, small, sizeof small);
    qz::ScanMessageFormat(format.c_str());
    return 0;
}
