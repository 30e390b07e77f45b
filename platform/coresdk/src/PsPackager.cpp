// Program stream as these cameras send it: the 40-byte "IMKH" header at the start of the stream
// (cameras of hikvision make; other makes send none), then packs (pack header; system header and stream map before key
// pictures; PES packets). Audio is G.711 with stream type 0x90 (A-law) or 0x91 (u-law).
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

#include "Mpeg2Systems.h"
#include "Packager.h"

namespace vcore {

namespace {

constexpr uint8_t kVideoId = 0xE0, kAudioId = 0xC0;
constexpr size_t kMaxPesPayload = 65000;

void Put16(std::vector<uint8_t>& o, uint32_t v)
{
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
}

class PsPackager : public Packager {
public:
    explicit PsPackager(const VideoInfo& info) : m_info(info) {}

    void Begin(PackagedBytes& out) override
    {
        if (!m_info.bVendorHeader) return;
        // Stream header: magic, version, system format 2 (program stream), video and audio codecs,
        // audio rate; the receiver keeps it as the player's opening header.
        uint8_t h[40] = {'I',  'M',  'K', 'H',  1,    1,    0, 0, 2,    0,    1, 0,
                         0x21, 0x72, 1,   0x10, 0x80, 0x3E, 0, 0, 0x80, 0x3E, 0, 0};
        if (m_info.bH265) h[10] = 5;
        if (m_info.eAudio != AudioCodec::None) {
            h[12] = m_info.eAudio == AudioCodec::ULaw ? 0x11 : 0x10;
            h[13] = 0x71;
            h[16] = h[20] = 0x40;
            h[17] = h[21] = 0x1F;
        }
        out.bytes.insert(out.bytes.end(), h, h + 40);
    }

    void Video(const AccessUnit& au, int64_t timeMs, PackagedBytes& out) override
    {
        auto& o = out.bytes;
        const uint64_t pts = To90k(timeMs);
        PackHeader(o, pts);
        if (au.bKey) {
            SystemHeader(o);
            StreamMap(o);
        }
        size_t off = 0;
        bool first = true;
        while (off < au.data.size()) {
            const size_t take = std::min(kMaxPesPayload, au.data.size() - off);
            Pes(o, kVideoId, first, pts, au.data.data() + off, take);
            off += take;
            first = false;
        }
    }

    void Audio(const uint8_t* data, size_t len, int64_t timeMs, bool bTables, PackagedBytes& out) override
    {
        auto& o = out.bytes;
        const uint64_t pts = To90k(timeMs);
        PackHeader(o, pts);
        if (bTables) StreamMap(o);
        Pes(o, kAudioId, true, pts, data, len);
    }

    // Padding packets (stream id 0xBE): six bytes of head, then 0xFF.
    void Pad(uint64_t total, PackagedBytes& out) override
    {
        uint64_t gap = (1024 - total % 1024) % 1024;
        if (gap == 0) return;
        if (gap < 6) gap += 1024;
        auto& o = out.bytes;
        o.insert(o.end(), {0, 0, 1, 0xBE});
        Put16(o, static_cast<uint32_t>(gap - 6));
        o.insert(o.end(), gap - 6, 0xFF);
    }

private:
    void PackHeader(std::vector<uint8_t>& o, uint64_t scr)
    {
        const uint32_t muxRate = 0x3FFF;  // units of 50 bytes/s
        o.insert(o.end(), {0, 0, 1, 0xBA});
        o.push_back(static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)));
        o.push_back(static_cast<uint8_t>(scr >> 20));
        o.push_back(static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)));
        o.push_back(static_cast<uint8_t>(scr >> 5));
        o.push_back(static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04));
        o.push_back(0x01);
        o.push_back(static_cast<uint8_t>(muxRate >> 14));
        o.push_back(static_cast<uint8_t>(muxRate >> 6));
        o.push_back(static_cast<uint8_t>((muxRate << 2) | 0x03));
        o.push_back(0xF8);
    }

    void SystemHeader(std::vector<uint8_t>& o)
    {
        const bool audio = m_info.eAudio != AudioCodec::None;
        const uint32_t rateBound = 0x3FFF;
        o.insert(o.end(), {0, 0, 1, 0xBB});
        Put16(o, 6 + 3 * (audio ? 2 : 1));
        o.push_back(static_cast<uint8_t>(0x80 | (rateBound >> 15)));
        o.push_back(static_cast<uint8_t>(rateBound >> 7));
        o.push_back(static_cast<uint8_t>((rateBound << 1) | 1));
        o.push_back(static_cast<uint8_t>((audio ? 1 : 0) << 2));  // audio bound, fixed 0, CSPS 0
        o.push_back(0xE1);                                        // locks, marker, video bound 1
        o.push_back(0xFF);
        o.insert(o.end(), {kVideoId, 0xE0, 0xE8});  // buffer scale 1, 232 KB
        if (audio) o.insert(o.end(), {kAudioId, 0xC0, 0x20});
    }

    void StreamMap(std::vector<uint8_t>& o)
    {
        std::vector<uint8_t> es;
        es.insert(es.end(), {static_cast<uint8_t>(m_info.bH265 ? 0x24 : 0x1B), kVideoId, 0, 0});
        if (m_info.eAudio != AudioCodec::None)
            es.insert(es.end(),
                      {static_cast<uint8_t>(m_info.eAudio == AudioCodec::ULaw ? 0x91 : 0x90), kAudioId, 0, 0});
        const size_t at = o.size();
        o.insert(o.end(), {0, 0, 1, 0xBC});
        Put16(o, static_cast<uint32_t>(6 + es.size() + 4));
        o.push_back(0xE0);  // current, version 0
        o.push_back(0xFF);
        Put16(o, 0);  // no program stream info
        Put16(o, static_cast<uint32_t>(es.size()));
        o.insert(o.end(), es.begin(), es.end());
        const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0xFFFFFFFFu, o.data() + at, o.size() - at);
        // av_crc returns the register byte-swapped: written low byte first it reads big-endian.
        for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }

    void Pes(std::vector<uint8_t>& o, uint8_t id, bool withPts, uint64_t pts, const uint8_t* data, size_t len)
    {
        const size_t headerData = withPts ? 5 : 0;
        o.insert(o.end(), {0, 0, 1, id});
        Put16(o, static_cast<uint32_t>(3 + headerData + len));
        o.push_back(0x80);
        o.push_back(withPts ? 0x80 : 0x00);
        o.push_back(static_cast<uint8_t>(headerData));
        if (withPts) PutTimestamp(o, 0x20, pts);
        o.insert(o.end(), data, data + len);
    }

    VideoInfo m_info;
};

}  // namespace

std::unique_ptr<Packager> MakePsPackager(const VideoInfo& info)
{
    return std::make_unique<PsPackager>(info);
}

}  // namespace vcore
