// Transport stream as cameras send it: PAT and PMT before every key picture, video on PID 0x100
// with a PCR on the first packet of each picture, G.711 audio (0x90 / 0x91) on PID 0x101,
// continuity counters per PID, null packets as filler.
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

#include "Mpeg2Systems.h"
#include "Packager.h"

namespace vcore {

namespace {

constexpr size_t kTsSize = 188;
constexpr uint16_t kPmtPid = 0x1000, kVideoPid = 0x100, kAudioPid = 0x101, kNullPid = 0x1FFF;

class TsPackager : public Packager {
public:
    explicit TsPackager(const VideoInfo& info) : m_info(info) {}

    void Video(const AccessUnit& au, int64_t timeMs, PackagedBytes& out) override
    {
        if (au.bKey) Tables(out.bytes);
        // The PCR runs 100 ms behind the presentation time stamps.
        const uint64_t pts = To90k(timeMs + 100);
        Pes(out.bytes, kVideoPid, 0xE0, pts, au.data.data(), au.data.size(), true, To90k(timeMs));
    }

    void Audio(const uint8_t* data, size_t len, int64_t timeMs, bool bTables, PackagedBytes& out) override
    {
        if (bTables) Tables(out.bytes);
        Pes(out.bytes, kAudioPid, 0xC0, To90k(timeMs + 100), data, len, bTables, To90k(timeMs));
    }

    // Only whole packets: the stream of 188-byte packets reaches a multiple of 1024 after a
    // multiple of 256 packets.
    void Pad(uint64_t total, PackagedBytes& out) override
    {
        uint64_t packets = total / kTsSize;
        while ((packets * kTsSize) % 1024 != 0) {
            uint8_t p[kTsSize];
            std::memset(p, 0xFF, kTsSize);
            p[0] = 0x47;
            p[1] = static_cast<uint8_t>(kNullPid >> 8);
            p[2] = static_cast<uint8_t>(kNullPid & 0xFF);
            p[3] = 0x10;
            out.bytes.insert(out.bytes.end(), p, p + kTsSize);
            ++packets;
        }
    }

private:
    uint8_t& Counter(uint16_t pid)
    {
        if (pid == 0) return m_cc[0];
        if (pid == kPmtPid) return m_cc[1];
        if (pid == kVideoPid) return m_cc[2];
        return m_cc[3];
    }

    void Section(std::vector<uint8_t>& o, uint16_t pid, const uint8_t* section, size_t len)
    {
        const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0xFFFFFFFFu, section, len);
        uint8_t p[kTsSize];
        std::memset(p, 0xFF, kTsSize);
        p[0] = 0x47;
        p[1] = static_cast<uint8_t>(0x40 | (pid >> 8));
        p[2] = static_cast<uint8_t>(pid);
        p[3] = static_cast<uint8_t>(0x10 | (Counter(pid)++ & 0x0F));
        p[4] = 0;  // pointer field
        std::memcpy(p + 5, section, len);
        // av_crc returns the register byte-swapped: written low byte first it reads big-endian.
        for (size_t i = 0; i < 4; ++i) p[5 + len + i] = static_cast<uint8_t>(crc >> (8 * i));
        o.insert(o.end(), p, p + kTsSize);
    }

    void Tables(std::vector<uint8_t>& o)
    {
        // PAT: program 1 on the PMT PID.
        const uint8_t pat[] = {0x00,
                               0xB0,
                               13,
                               0x00,
                               0x01,
                               0xC1,
                               0,
                               0,
                               0x00,
                               0x01,
                               static_cast<uint8_t>(0xE0 | (kPmtPid >> 8)),
                               static_cast<uint8_t>(kPmtPid & 0xFF)};
        Section(o, 0, pat, sizeof pat);
        // PMT: PCR on the video PID, video (0x1B / 0x24) and G.711 (0x90 / 0x91).
        const bool audio = m_info.eAudio != AudioCodec::None;
        const size_t len = 9 + (audio ? 10 : 5) + 4;
        uint8_t pmt[32] = {0x02,
                           static_cast<uint8_t>(0xB0 | (len >> 8)),
                           static_cast<uint8_t>(len),
                           0x00,
                           0x01,
                           0xC1,
                           0,
                           0,
                           0xE0 | (kVideoPid >> 8),
                           kVideoPid & 0xFF,
                           0xF0,
                           0,
                           static_cast<uint8_t>(m_info.bH265 ? 0x24 : 0x1B),
                           0xE0 | (kVideoPid >> 8),
                           kVideoPid & 0xFF,
                           0xF0,
                           0,
                           static_cast<uint8_t>(m_info.eAudio == AudioCodec::ULaw ? 0x91 : 0x90),
                           0xE0 | (kAudioPid >> 8),
                           kAudioPid & 0xFF,
                           0xF0,
                           0};
        Section(o, kPmtPid, pmt, audio ? 22 : 17);
    }

    void Pes(std::vector<uint8_t>& o, uint16_t pid, uint8_t streamId, uint64_t pts, const uint8_t* data, size_t len,
             bool withPcr, uint64_t pcr)
    {
        m_pes.clear();
        m_pes.insert(m_pes.end(), {0, 0, 1, streamId});
        const size_t pesLen = 3 + 5 + len;
        // Video PES packets may be longer than the 16-bit field: length 0 (unbounded).
        const size_t field = (streamId == 0xE0 || pesLen > 0xFFFF) ? 0 : pesLen;
        m_pes.push_back(static_cast<uint8_t>(field >> 8));
        m_pes.push_back(static_cast<uint8_t>(field));
        m_pes.insert(m_pes.end(), {0x80, 0x80, 5});
        PutTimestamp(m_pes, 0x20, pts);
        m_pes.insert(m_pes.end(), data, data + len);
        size_t off = 0;
        bool first = true;
        while (off < m_pes.size()) {
            uint8_t p[kTsSize];
            p[0] = 0x47;
            p[1] = static_cast<uint8_t>((first ? 0x40 : 0) | (pid >> 8));
            p[2] = static_cast<uint8_t>(pid);
            size_t af = 0;  // adaptation field bytes including its length byte
            uint8_t afBuf[kTsSize];
            if (first && withPcr) {
                afBuf[0] = 7;
                afBuf[1] = 0x10;
                afBuf[2] = static_cast<uint8_t>(pcr >> 25);
                afBuf[3] = static_cast<uint8_t>(pcr >> 17);
                afBuf[4] = static_cast<uint8_t>(pcr >> 9);
                afBuf[5] = static_cast<uint8_t>(pcr >> 1);
                afBuf[6] = static_cast<uint8_t>(((pcr & 1) << 7) | 0x7E);
                afBuf[7] = 0;
                af = 8;
            }
            const size_t left = m_pes.size() - off;
            size_t room = kTsSize - 4 - af;
            if (left < room) {
                // Stuff the adaptation field so the payload ends the packet exactly.
                size_t stuff = room - left;
                if (af == 0) {
                    afBuf[0] = 0;
                    af = 1;
                    --stuff;
                    if (stuff > 0) {
                        afBuf[1] = 0;
                        af = 2;
                        --stuff;
                    }
                }
                std::memset(afBuf + af, 0xFF, stuff);
                af += stuff;
                afBuf[0] = static_cast<uint8_t>(af - 1);
                room = left;
            }
            p[3] = static_cast<uint8_t>((af ? 0x30 : 0x10) | (Counter(pid)++ & 0x0F));
            std::memcpy(p + 4, afBuf, af);
            std::memcpy(p + 4 + af, m_pes.data() + off, room);
            o.insert(o.end(), p, p + kTsSize);
            off += room;
            first = false;
        }
    }

    VideoInfo m_info;
    uint8_t m_cc[4] = {0, 0, 0, 0};
    std::vector<uint8_t> m_pes;
};

}  // namespace

std::unique_ptr<Packager> MakeTsPackager(const VideoInfo& info)
{
    return std::make_unique<TsPackager>(info);
}

}  // namespace vcore
