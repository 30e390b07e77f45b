// Random bytes given to a format converter as a camera stream, in pieces as a download hands them
// over. Input layout: [output format (1): 6 + value % 4][piece size (1): 1 + value * 61][stream].
// The converter must neither crash nor read out of bounds, and its counts must stay readable.
#include <VortaConverter.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint32_t nFormat = VCONV_FORMAT_FLV + data[0] % 4;
    const size_t nPiece = 1 + size_t(data[1]) * 61;
    data += 2;
    size -= 2;
    static const std::string path = "/tmp/fuzz_converter_" + std::to_string(getpid()) + ".out";
    int64_t h = 0;
    if (VCONV_Create(nFormat, path.c_str(), uint32_t(path.size()), &h) != VCONV_OK) return 0;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(nPiece, size - at);
        // A converter that failed refuses further input for good: nothing more to feed.
        if (VCONV_InputData(h, data + at, uint32_t(n)) < 0) break;
        at += n;
    }
    uint64_t nVideo = 0, nAudio = 0;
    VCONV_GetCounts(h, &nVideo, &nAudio);
    VCONV_Stop(h);
    VCONV_GetError(h);
    VCONV_Destroy(h);
    std::remove(path.c_str());
    return 0;
}
