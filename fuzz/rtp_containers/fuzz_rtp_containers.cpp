// Fuzzes the H.265 and AAC RTP containers directly.
//
// Input layout: byte 0 picks the container (by its value modulo 3: H.265, AAC as RFC 3640, AAC as
// RFC 6416 MP4A-LATM) and, for RFC 3640, bytes 1..3 the AU header layout (size length 1..16,
// index and index delta lengths 0..7); then packets, each
// behind a 16-bit big-endian length. Every byte of every frame handed out is read, so a frame
// pointing outside live memory is caught; an ADTS frame must state its own length.
#include <cstdlib>
#include <memory>

#include "formats/RTPAacContainer.h"
#include "formats/RTPContainers.h"

using namespace Zentro::StreamParser;

namespace {

volatile uint8_t g_sink;

struct Receiver final : IFrameCallBack {
    bool bAac = false;
    int OnFrame(const SFrameRecord& rec) override
    {
        uint8_t x = 0;
        for (uint32_t i = 0; i < rec.nFrameLen; ++i) x ^= rec.pFrameData[i];
        g_sink = x;
        if (bAac) {
            const uint8_t* h = rec.pFrameData;
            const uint32_t len = uint32_t(h[3] & 3) << 11 | uint32_t(h[4]) << 3 | h[5] >> 5;
            if (rec.nFrameLen < 7 || h[0] != 0xFF || len != rec.nFrameLen) std::abort();
        }
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    Receiver rx;
    rx.bAac = data[0] % 3 != 0;
    std::unique_ptr<CRTPMediaContainer> c;
    if (rx.bAac) {
        SAacConfig cfg;
        cfg.bLatm = data[0] % 3 == 2;
        cfg.nSizeLength = 1 + data[1] % 16;
        cfg.nIndexLength = data[2] % 8;
        cfg.nIndexDeltaLength = data[3] % 8;
        cfg.nObjectType = 2;
        cfg.nFrequencyIndex = 3;
        cfg.nChannelConfig = 2;
        c = std::make_unique<CRTPAudioAacContainer>(cfg);
        c->SetParam("rtp_audio_sample", 48000);
    } else {
        c = std::make_unique<CRTPVideoH265Container>();
        c->SetParameterSets({0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x42, 0x01, 0x01});
    }
    c->SetCallBack(&rx);
    size_t pos = 4;
    while (pos + 2 <= size) {
        size_t n = size_t{data[pos]} << 8 | data[pos + 1];
        pos += 2;
        if (n > size - pos) n = size - pos;
        if (c->InputPacket(data + pos, n) && (c->FramesPerPacket() || (n > 1 && (data[pos + 1] & 0x80))))
            c->OutputFrame();
        pos += n;
    }
    return 0;
}
