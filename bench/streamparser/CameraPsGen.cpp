/*
 * Builds an MPEG program stream in memory by appending to one growing byte vector. For each
 * picture, the audio frames already due are written first, then a pack header whose clock equals
 * the picture's time stamp, then the picture's bytes cut into PES packets. Picture and audio times
 * come from running counters in 90 kHz ticks, so repeats of the clip continue the time line.
 */
#include "CameraPsGen.h"

#include "Mp2Clip.h"

#include <algorithm>

namespace {

constexpr uint8_t kVideoId = 0xE0, kAudioId = 0xC0;
// With the 8 header bytes counted in Pes, the length is at most 65008 and fits its 16-bit field.
constexpr size_t kMaxPesPayload = 65000;

void Put16(std::vector<uint8_t>& o, size_t v)
{
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}

// Spreads the 33-bit clock around marker bits that must stay set; the 27 MHz extension is left at
// zero.
void PackHeader(std::vector<uint8_t>& o, uint64_t scr)
{
    o.insert(o.end(), {0, 0, 1, 0xBA});
    o.push_back(uint8_t(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)));
    o.push_back(uint8_t(scr >> 20));
    o.push_back(uint8_t(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)));
    o.push_back(uint8_t(scr >> 5));
    o.push_back(uint8_t(((scr << 3) & 0xF8) | 0x04));
    o.insert(o.end(), {0x01, 0x00, 0xFF, 0xFF, 0xF8});  // mux rate, no stuffing
}

void SystemHeaderAndMap(std::vector<uint8_t>& o)
{
    o.insert(o.end(),
             {0, 0, 1, 0xBB, 0, 12, 0x80, 0x7F, 0xFF, 0x04, 0xE1, 0xFF, kVideoId, 0xE0, 0xE8, kAudioId, 0xC0, 0x20});
    const uint8_t es[] = {0x1B, kVideoId, 0, 0, 0x03, kAudioId, 0, 0};
    const size_t at = o.size();
    o.insert(o.end(), {0, 0, 1, 0xBC});
    // The length counts 6 fixed bytes, the 8-byte stream table and the 4-byte CRC: 18.
    Put16(o, 6 + sizeof es + 4);
    o.insert(o.end(), {0xE0, 0xFF, 0, 0});
    Put16(o, sizeof es);
    o.insert(o.end(), es, es + sizeof es);
    uint32_t crc = 0xFFFFFFFFu;  // CRC-32/MPEG-2 of the map
    for (size_t i = at; i < o.size(); ++i) {
        crc ^= uint32_t(o[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 3; i >= 0; --i) o.push_back(uint8_t(crc >> (8 * i)));
}

// A pts of 90000 becomes the bytes 21 00 05 BF 21 in hex.
void Pes(std::vector<uint8_t>& o, uint8_t id, bool withPts, uint64_t pts, const uint8_t* data, size_t len)
{
    o.insert(o.end(), {0, 0, 1, id});
    Put16(o, 3 + (withPts ? 5 : 0) + len);
    o.push_back(0x80);
    o.push_back(withPts ? 0x80 : 0x00);
    o.push_back(withPts ? 5 : 0);
    if (withPts) {
        o.push_back(uint8_t(0x21 | ((pts >> 29) & 0x0E)));
        o.push_back(uint8_t(pts >> 22));
        o.push_back(uint8_t((pts >> 14) | 1));
        o.push_back(uint8_t(pts >> 7));
        o.push_back(uint8_t((pts << 1) | 1));
    }
    o.insert(o.end(), data, data + len);
}

}  // namespace

std::vector<uint8_t> MakeCameraPs(const std::vector<H264Packet>& clip, int nRepeat,
                                  const std::vector<std::vector<uint8_t>>& audio)
{
    std::vector<uint8_t> o;
    // Multiplying before dividing keeps this exact: 2160 ticks per frame, against 3600 per
    // picture.
    const auto audioPts = [](size_t n) { return uint64_t(n) * kMp2FrameSamples * 90000 / kMp2SampleRate + 90000; };
    size_t nAudio = 0;
    uint64_t nIndex = 0;
    for (int r = 0; r < nRepeat; ++r) {
        for (const H264Packet& h : clip) {
            const uint64_t pts = nIndex++ * 90000 / 25 + 90000;
            // Taking audio up to and including pts keeps the pack clocks from running backwards.
            for (; nAudio < audio.size() && audioPts(nAudio) <= pts; ++nAudio) {
                PackHeader(o, audioPts(nAudio));
                Pes(o, kAudioId, true, audioPts(nAudio), audio[nAudio].data(), audio[nAudio].size());
            }
            PackHeader(o, pts);
            if (h.bKey) SystemHeaderAndMap(o);
            // A picture of 150000 bytes gives packets of 65000, 65000 and 20000; only the first
            // carries the time stamp.
            for (size_t off = 0; off < h.data.size(); off += kMaxPesPayload)
                Pes(o, kVideoId, off == 0, pts, h.data.data() + off, std::min(kMaxPesPayload, h.data.size() - off));
        }
    }
    // Audio later than the last picture still goes out.
    for (; nAudio < audio.size(); ++nAudio) {
        PackHeader(o, audioPts(nAudio));
        Pes(o, kAudioId, true, audioPts(nAudio), audio[nAudio].data(), audio[nAudio].size());
    }
    return o;
}
