/*
 * Wraps each packet of the clip in a VOVU frame and appends the frames to one byte stream. Every
 * frame carries the same codec and size extensions, and with bCrc also a check computed over its
 * own payload.
 */
#include "VovuStreamGen.h"

#include "support/VovuWriter.h"

using namespace Zentro::StreamParser::Test;

std::vector<uint8_t> MakeVovuStream(const std::vector<H264Packet>& clip, int nRepeat, bool bCrc)
{
    // H.264 at 25 fps, 1920x1080, as a camera describes every frame.
    const Bytes videoExt = Concat({ExtCodec(8, 25), ExtSize(1, 1920, 1080)});
    std::vector<uint8_t> out;
    uint32_t nSeq = 0;
    for (int r = 0; r < nRepeat; ++r) {
        for (const H264Packet& pkt : clip) {
            const Bytes ext = bCrc ? Concat({videoExt, ExtCheck(PayloadCrc(pkt.data), 2)}) : videoExt;
            // The sequence number runs on across repeats. The time stamp advances 40 ms per
            // picture and wraps at 16 bits: frame 1639 gives 65560, stored as 24.
            const Bytes frame = WriteVovu({.nKind = uint8_t(pkt.bKey ? 0xFD : 0xFC),
                                           .nSubKind = 0,
                                           .nSeq = nSeq,
                                           .nDateTime = 0x6B2D1000,
                                           .nTimeStamp = uint16_t(nSeq * 40),
                                           .ext = ext,
                                           .payload = pkt.data});
            out.insert(out.end(), frame.begin(), frame.end());
            ++nSeq;
        }
    }
    return out;
}
