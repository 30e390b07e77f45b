#include "StreamCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "es/EsFrameSplitter.h"

namespace Zentro::StreamParser::Check {
namespace {

struct Collect : IEsFrameSink {
    std::vector<Bytes> out;
    void OnEsFrame(const EsSplitFrame& f) override { out.emplace_back(f.pData, f.pData + f.nLen); }
};

void Put(Bytes& b, const uint8_t* p, size_t n)
{
    size_t at = b.size();
    b.resize(at + n);
    if (n) std::memcpy(b.data() + at, p, n);
}

void Put16(Bytes& b, size_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void PutPack(Bytes& b, uint64_t scr)
{
    // 00 00 01 BA, SCR with marker bits, mux rate, no stuffing.
    const uint8_t hdr[14] = {0,
                             0,
                             1,
                             0xBA,
                             uint8_t(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3)),
                             uint8_t(scr >> 20),
                             uint8_t(((scr >> 12) & 0xF8) | 4 | ((scr >> 13) & 3)),
                             uint8_t(scr >> 5),
                             uint8_t(((scr << 3) & 0xF8) | 4),
                             1,
                             0x89,
                             0xC3,
                             0xF8};
    Put(b, hdr, 14);
    b.back() = 0xF8;  // reserved bits, 0 stuffing bytes
}

void PutPes(Bytes& b, const uint8_t* p, size_t n, bool pts, uint64_t v)
{
    const uint8_t prefix[4] = {0, 0, 1, 0xE0};
    Put(b, prefix, 4);
    Put16(b, 3 + (pts ? 5 : 0) + n);
    b.push_back(0x80);
    b.push_back(pts ? 0x80 : 0x00);
    b.push_back(pts ? 5 : 0);
    if (pts) {
        b.push_back(uint8_t(0x21 | ((v >> 29) & 0x0E)));
        b.push_back(uint8_t(v >> 22));
        b.push_back(uint8_t(((v >> 14) & 0xFE) | 1));
        b.push_back(uint8_t(v >> 7));
        b.push_back(uint8_t(((v << 1) & 0xFE) | 1));
    }
    Put(b, p, n);
}

}  // namespace

std::vector<Bytes> SplitEs(const Bytes& es, uint32_t encodeType)
{
    CEsFrameSplitter s(CEsUnitParser::Create(encodeType), 1 << 24);
    Collect c;
    s.Append(es.data(), es.size(), 0, c);
    s.Flush(c);
    return c.out;
}

Bytes MuxCameraPs(const std::vector<Bytes>& aus, uint8_t streamType, bool vendor, size_t embedAt)
{
    Bytes b;
    if (vendor) {
        const uint8_t header[40] = {0x49, 0x4D, 0x4B, 0x48, 0x01, 0x01, 0, 0, 0x02, 0,    0x01, 0,
                                    0x21, 0x72, 0x01, 0x10, 0x80, 0x3E, 0, 0, 0x80, 0x3E, 0,    0};
        Put(b, header, 40);
    }
    PutPack(b, 0);
    // Stream map: version, markers, no program info, one entry of 4 bytes, CRC.
    const uint8_t map[20] = {0, 0, 1, 0xBC, 0, 14, 0xE0, 0xFF, 0, 0, 0, 4, streamType, 0xE0, 0, 0, 0, 0, 0, 0};
    Put(b, map, 20);
    for (size_t i = 0; i < aus.size(); ++i) {
        if (vendor && embedAt && i == embedAt) {
            Bytes block(40, 0x11);
            std::memcpy(block.data(), "4HKH", 4);
            Put(b, block.data(), block.size());
        }
        PutPack(b, i * 3600);
        const Bytes& au = aus[i];
        for (size_t pos = 0; pos < au.size(); pos += 4000)
            PutPes(b, au.data() + pos, std::min<size_t>(4000, au.size() - pos), pos == 0, i * 3600);
    }
    return b;
}

Frames ParseAllChunkings(const Bytes& stream, uint32_t streamType)
{
    Frames whole = Zentro::StreamParser::Test::ParseInChunks(stream, stream.size(), streamType);
    std::vector<size_t> chunks = {17, 188, 512, 65536};
    if (stream.size() < 300000) chunks.insert(chunks.begin(), 1);
    for (size_t chunk : chunks) {
        Frames cut = Zentro::StreamParser::Test::ParseInChunks(stream, chunk, streamType);
        EXPECT_EQ(cut.size(), whole.size()) << "chunk " << chunk;
        for (size_t i = 0; i < std::min(cut.size(), whole.size()); ++i)
            if (!(cut[i] == whole[i])) {
                ADD_FAILURE() << "chunk " << chunk << ": record " << i << " differs";
                break;
            }
    }
    return whole;
}

void ExpectStreamDataPartition(const Frames& frames, const Bytes& stream)
{
    Bytes joined;
    for (const auto& f : frames) joined.insert(joined.end(), f.streamData.begin(), f.streamData.end());
    ASSERT_LE(joined.size(), stream.size());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), stream.begin()));
    // What is left over is the tail after the last frame's packets, not a frame's worth.
    EXPECT_LT(stream.size() - joined.size(), 4096u);
}

void ExpectMatchesFfprobe(const std::string& name, const Bytes& stream, uint32_t streamType, const Bytes& es,
                          uint32_t width, uint32_t height)
{
    Frames frames = ParseAllChunkings(stream, streamType);
    auto probed = Fixture::ProbePackets(name);
    std::vector<const Fixture::ProbedPacket*> pv, pa;
    for (const auto& p : probed) (p.strType == "video" ? pv : pa).push_back(&p);
    std::vector<const Zentro::StreamParser::Test::TakenFrame*> fv, fa;
    for (const auto& f : frames) (f.rec.nFrameType == ZSP_FRAME_VIDEO ? fv : fa).push_back(&f);
    ASSERT_EQ(fv.size(), pv.size());
    ASSERT_EQ(fa.size(), pa.size());
    Bytes joined;
    for (size_t i = 0; i < fv.size(); ++i) {
        SCOPED_TRACE("video " + std::to_string(i));
        const auto& r = fv[i]->rec;
        EXPECT_EQ(r.nStreamType, streamType);
        EXPECT_EQ(r.nFrameSubType == ZSP_VIDEO_I, pv[i]->bKey);
        if (pv[i]->bHasPts) {
            EXPECT_EQ(r.nTimeStamp, uint32_t(pv[i]->nPts / 90));
        }
        EXPECT_EQ(r.nWidth, width);
        EXPECT_EQ(r.nHeight, height);
        EXPECT_EQ(r.nFrameState, 0u);
        EXPECT_EQ(r.nVendor, 0);
        joined.insert(joined.end(), fv[i]->frameData.begin(), fv[i]->frameData.end());
    }
    EXPECT_EQ(joined, es);
    for (size_t i = 0; i < fa.size(); ++i) {
        SCOPED_TRACE("audio " + std::to_string(i));
        EXPECT_EQ(fa[i]->rec.nFrameType, uint32_t(ZSP_FRAME_AUDIO));
        EXPECT_EQ(fa[i]->frameData.size(), pa[i]->nSize);
        if (pa[i]->bHasPts) {
            EXPECT_EQ(fa[i]->rec.nTimeStamp, uint32_t(pa[i]->nPts / 90));
        }
    }
    ExpectStreamDataPartition(frames, stream);
}

}  // namespace Zentro::StreamParser::Check
