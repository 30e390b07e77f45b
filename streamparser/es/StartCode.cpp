#include "StartCode.h"

#include <cstring>

namespace Zentro::StreamParser {

size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
    size_t pos = from + 2;  // the earliest place a 01 can close a prefix that begins at `from`
    while (pos < size) {
        const void* hit = std::memchr(data + pos, 0x01, size - pos);
        if (!hit) return size;
        size_t at = static_cast<const uint8_t*>(hit) - data;
        if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
        pos = at + 1;
    }
    return size;
}

size_t UnescapeRbsp(const uint8_t* src, size_t size, uint8_t* dst, size_t cap) {
    size_t out = 0;
    unsigned zeros = 0;
    for (size_t i = 0; i < size && out < cap; ++i) {
        uint8_t b = src[i];
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = (b == 0) ? zeros + 1 : 0;
        dst[out++] = b;
    }
    return out;
}

}  // namespace Zentro::StreamParser
