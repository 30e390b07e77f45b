// VOVU frames: 24-byte header with its 8-bit sum, extension fields, payload, "vovu" trailer.
// Also the fragment packetiser of devices of type 18, whose packets travel in VOVU frames.
#include <ctime>
#include <cstring>

#include "Packager.h"

namespace vcore {

namespace {

void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t VovuCodec(bool h265)
{
    return h265 ? 12 : 8;
}

constexpr size_t kVovuOverhead = 32;  // 24-byte header, 8-byte trailer

// Packed date and time of a VOVU header (local time).
uint32_t VovuPackedTime(int64_t timeMs)
{
    const time_t t = static_cast<time_t>(timeMs / 1000);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    const uint32_t year = tmv.tm_year + 1900 >= 2000 ? static_cast<uint32_t>(tmv.tm_year + 1900 - 2000) : 0;
    return (static_cast<uint32_t>(tmv.tm_sec) & 0x3F) | ((static_cast<uint32_t>(tmv.tm_min) & 0x3F) << 6) |
           ((static_cast<uint32_t>(tmv.tm_hour) & 0x1F) << 12) | ((static_cast<uint32_t>(tmv.tm_mday) & 0x1F) << 17) |
           ((static_cast<uint32_t>(tmv.tm_mon + 1) & 0x0F) << 22) | ((year & 0x3F) << 26);
}

// Appends one VOVU frame: kind, sub-kind, sequence, extension bytes, payload.
void AppendVovuFrame(std::vector<uint8_t>& out, uint8_t kind, uint8_t subKind, uint32_t seq, int64_t timeMs,
                     const uint8_t* ext, size_t extLen, const uint8_t* payload, size_t payloadLen)
{
    const uint32_t total = static_cast<uint32_t>(kVovuOverhead + extLen + payloadLen);
    const size_t at = out.size();
    out.resize(at + total);
    uint8_t* h = out.data() + at;
    std::memcpy(h, "VOVU", 4);
    h[4] = kind;
    h[5] = subKind;
    h[6] = h[7] = 0;
    PutLE32(h + 8, seq);
    PutLE32(h + 12, total);
    PutLE32(h + 16, timeMs ? VovuPackedTime(timeMs) : 0);
    // The 16-bit time stamp runs with the stream's time and wraps.
    const uint16_t ts = static_cast<uint16_t>(timeMs & 0xFFFF);
    h[20] = static_cast<uint8_t>(ts);
    h[21] = static_cast<uint8_t>(ts >> 8);
    h[22] = static_cast<uint8_t>(extLen);
    uint8_t sum = 0;
    for (int i = 0; i < 23; ++i) sum = static_cast<uint8_t>(sum + h[i]);
    h[23] = sum;
    if (extLen) std::memcpy(h + 24, ext, extLen);
    if (payloadLen) std::memcpy(h + 24 + extLen, payload, payloadLen);
    std::memcpy(h + total - 8, "vovu", 4);
    PutLE32(h + total - 4, total);
}

// Codec and rate (0x81) and picture size (0x80, or 0x82 beyond 2040 pixels).
size_t VideoExtensions(const VideoInfo& info, uint8_t* ext)
{
    size_t n = 0;
    if (info.nWidth / 8 <= 255 && info.nHeight / 8 <= 255) {
        const uint8_t e[4] = {0x80, 1, static_cast<uint8_t>(info.nWidth / 8), static_cast<uint8_t>(info.nHeight / 8)};
        std::memcpy(ext + n, e, 4);
        n += 4;
    } else {
        const uint8_t e[8] = {0x82,
                              1,
                              0,
                              0,
                              static_cast<uint8_t>(info.nWidth),
                              static_cast<uint8_t>(info.nWidth >> 8),
                              static_cast<uint8_t>(info.nHeight),
                              static_cast<uint8_t>(info.nHeight >> 8)};
        std::memcpy(ext + n, e, 8);
        n += 8;
    }
    const uint8_t c[4] = {0x81, 0, VovuCodec(info.bH265), static_cast<uint8_t>(info.nFps)};
    std::memcpy(ext + n, c, 4);
    return n + 4;
}

// Audio (0x83): one channel, codec 14 (A-law) or 10 (u-law), rate code 2 = 8000 Hz.
size_t AudioExtension(AudioCodec codec, uint8_t* ext)
{
    const uint8_t e[4] = {0x83, 1, static_cast<uint8_t>(codec == AudioCodec::ULaw ? 10 : 14), 2};
    std::memcpy(ext, e, 4);
    return 4;
}

constexpr uint8_t kKindKey = 0xFD, kKindP = 0xFC, kKindAudio = 0xF0, kKindData = 0xF1;

// Filler: one data frame of sub-kind 14 (no meaning to receivers); 1024 more when it cannot fit.
// As a fragment packet it has the packets' 8 extension bytes and a payload that starts with a zero
// byte, which the receiver's reassembler ignores.
void PadWithDataFrames(uint64_t total, PackagedBytes& out, uint32_t& seq, bool bPackets)
{
    uint64_t gap = (1024 - total % 1024) % 1024;
    if (gap == 0) return;
    static const uint8_t kPacketExt[8] = {0x84, 0, 0, 0, 0x84, 0, 0, 0};
    const size_t extLen = bPackets ? sizeof kPacketExt : 0;
    const size_t minFrame = kVovuOverhead + extLen + (bPackets ? 1 : 0);
    if (gap < minFrame) gap += 1024;
    std::vector<uint8_t> zeros(gap - kVovuOverhead - extLen);
    AppendVovuFrame(out.bytes, kKindData, 14, seq++, 0, bPackets ? kPacketExt : nullptr, extLen, zeros.data(),
                    zeros.size());
    if (bPackets) out.packetEnds.push_back(out.bytes.size());
}

class VovuPackager : public Packager {
public:
    explicit VovuPackager(const VideoInfo& info) : m_info(info) {}

    void Video(const AccessUnit& au, int64_t timeMs, PackagedBytes& out) override
    {
        uint8_t ext[16];
        const size_t n = VideoExtensions(m_info, ext);
        AppendVovuFrame(out.bytes, au.bKey ? kKindKey : kKindP, 0, m_nVideoSeq++, timeMs, ext, n, au.data.data(),
                        au.data.size());
    }
    void Audio(const uint8_t* data, size_t len, int64_t timeMs, bool, PackagedBytes& out) override
    {
        uint8_t ext[4];
        const size_t n = AudioExtension(m_info.eAudio, ext);
        AppendVovuFrame(out.bytes, kKindAudio, 0, m_nAudioSeq++, timeMs, ext, n, data, len);
    }
    void Pad(uint64_t total, PackagedBytes& out) override { PadWithDataFrames(total, out, m_nDataSeq, false); }

private:
    VideoInfo m_info;
    uint32_t m_nVideoSeq = 0, m_nAudioSeq = 0, m_nDataSeq = 0;
};

// Each NAL of an access unit becomes packets: parameter sets whole, slices as FU-A fragments
// (indicator 0x7C; headers 0x85/0x81 first, 0x05/0x01 middle, 0x45/0x41 last), at least two per
// slice. Every packet travels in a VOVU frame with 8 extension bytes (32-byte head, 8-byte tail).
class FragPackager : public Packager {
public:
    explicit FragPackager(const VideoInfo& info) : m_info(info) {}

    void Video(const AccessUnit& au, int64_t timeMs, PackagedBytes& out) override
    {
        const uint8_t* p = au.data.data();
        const size_t n = au.data.size();
        size_t i = 0;
        auto nextStart = [&](size_t from, size_t& codeLen) -> size_t {
            for (size_t k = from; k + 3 <= n; ++k) {
                if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) {
                    codeLen = 3;
                    if (k > from && p[k - 1] == 0) return codeLen = 4, k - 1;
                    return k;
                }
            }
            codeLen = 0;
            return n;
        };
        size_t codeLen = 0;
        i = nextStart(0, codeLen);
        while (i < n) {
            const size_t nalStart = i + codeLen;
            size_t nextLen = 0;
            size_t next = nextStart(nalStart, nextLen);
            size_t nalEnd = next;
            if (nalEnd > nalStart) Nal(p + nalStart, nalEnd - nalStart, au.bKey, timeMs, out);
            i = next;
            codeLen = nextLen;
        }
    }
    void Audio(const uint8_t*, size_t, int64_t, bool, PackagedBytes&) override {}
    void Pad(uint64_t total, PackagedBytes& out) override { PadWithDataFrames(total, out, m_nSeq, true); }

private:
    static constexpr size_t kFragment = 1400;

    void Packet(const uint8_t* a, size_t alen, const uint8_t* b, size_t blen, bool key, int64_t timeMs,
                PackagedBytes& out)
    {
        const uint8_t ext[8] = {0x81, 0, 8, static_cast<uint8_t>(m_info.nFps), 0x84, 0, 0, 0};
        m_scratch.assign(a, a + alen);
        m_scratch.insert(m_scratch.end(), b, b + blen);
        AppendVovuFrame(out.bytes, key ? kKindKey : kKindP, 0, m_nSeq++, timeMs, ext, 8, m_scratch.data(),
                        m_scratch.size());
        out.packetEnds.push_back(out.bytes.size());
    }

    void Nal(const uint8_t* nal, size_t len, bool key, int64_t timeMs, PackagedBytes& out)
    {
        const uint8_t type = nal[0] & 0x1F;
        if (type == 7 || type == 8) {
            Packet(nal, len, nullptr, 0, key, timeMs, out);
            return;
        }
        if (type != 1 && type != 5) return;  // SEI and delimiters are not sent
        const bool idr = type == 5;
        const uint8_t* body = nal + 1;
        const size_t bodyLen = len - 1;
        size_t pieces = (bodyLen + kFragment - 1) / kFragment;
        if (pieces < 2) pieces = 2;
        const size_t piece = (bodyLen + pieces - 1) / pieces;
        size_t off = 0;
        for (size_t k = 0; k < pieces; ++k) {
            const size_t take = k + 1 == pieces ? bodyLen - off : std::min(piece, bodyLen - off);
            uint8_t head[2] = {0x7C, 0};
            if (k == 0)
                head[1] = idr ? 0x85 : 0x81;
            else if (k + 1 == pieces)
                head[1] = idr ? 0x45 : 0x41;
            else
                head[1] = idr ? 0x05 : 0x01;
            Packet(head, 2, body + off, take, key, timeMs, out);
            off += take;
        }
    }

    VideoInfo m_info;
    uint32_t m_nSeq = 0;
    std::vector<uint8_t> m_scratch;
};

}  // namespace

std::unique_ptr<Packager> MakeVovuPackager(const VideoInfo& info)
{
    return std::make_unique<VovuPackager>(info);
}
std::unique_ptr<Packager> MakeFragPackager(const VideoInfo& info)
{
    return std::make_unique<FragPackager>(info);
}

}  // namespace vcore
