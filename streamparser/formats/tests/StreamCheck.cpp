/*
 * Produces the expected data and runs the comparisons for the container tests. Elementary streams
 * are cut into access units, which can be wrapped into a program stream byte by byte; the parser's
 * records are then compared across chunk sizes, with ffprobe's packets, or with the input itself.
 * The byte checks work on each record's stream data: joined they must repeat the input, or
 * together with the skipped count account for all of it. A small demultiplexer independent of the
 * parser extracts the video payload from that data, so the two can be held against each other.
 */
#include "StreamCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "es/EsFrameSplitter.h"

namespace Zentro::StreamParser::Check {
namespace {

// Copies each frame as it is reported, so the result outlives the splitter.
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

// The 33-bit clock is spread over five bytes with marker bits between the parts, and its extension
// is zero. For scr = 3600 they are 44 00 04 70 84.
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
    // The low three bits are the stuffing length, which VideoPayloadIn reads back to find the next
    // packet.
    b.back() = 0xF8;  // reserved bits, 0 stuffing bytes
}

void PutPes(Bytes& b, const uint8_t* p, size_t n, bool pts, uint64_t v, uint8_t id = 0xE0)
{
    const uint8_t prefix[4] = {0, 0, 1, id};
    Put(b, prefix, 4);
    // The length counts what follows the field: three header bytes, five for a PTS, and the
    // payload. With a PTS, 4000 payload bytes give 4008. Only 16 bits are written, so a payload
    // must stay small enough to fit.
    Put16(b, 3 + (pts ? 5 : 0) + n);
    b.push_back(0x80);
    b.push_back(pts ? 0x80 : 0x00);
    b.push_back(pts ? 5 : 0);
    if (pts) {
        // The PTS is split into 3, 15 and 15 bits, each part closed by a marker bit; 3600 becomes
        // 21 00 01 1C 21.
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
    // No following start code ends the last unit, so it needs the flush to come out.
    s.Flush(c);
    return c.out;
}

Bytes MuxCameraPs(const std::vector<Bytes>& aus, uint8_t streamType, bool vendor, size_t embedAt,
                  const std::vector<std::vector<Bytes>>& audioAfter)
{
    Bytes b;
    if (vendor) {
        const uint8_t header[40] = {0x49, 0x4D, 0x4B, 0x48, 0x01, 0x01, 0, 0, 0x02, 0,    0x01, 0,
                                    0x21, 0x72, 0x01, 0x10, 0x80, 0x3E, 0, 0, 0x80, 0x3E, 0,    0};
        Put(b, header, 40);
    }
    PutPack(b, 0);
    // Stream map: version, markers, no program info, entries of 4 bytes (video 0xE0, A-law audio
    // 0xC0 when there is sound), CRC (not checked by the parser).
    const bool sound = !audioAfter.empty();
    const uint8_t entries = sound ? 8 : 4;
    // The length is 10 + entries and the whole map 16 + entries bytes. Without sound the audio
    // entry at offsets 16 to 19 is left out: 16 bytes are written, then the four CRC bytes from
    // offset 20, which makes 20 in total.
    const uint8_t map[24] = {
        0, 0,    1,    0xBC, 0, uint8_t(10 + entries), 0xE0, 0xFF, 0, 0, 0, entries, streamType, 0xE0, 0,
        0, 0x90, 0xC0, 0,    0};
    Put(b, map, 12 + entries);
    Put(b, map + 20, 4);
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
        // audioAfter may be shorter than the list of frames; the frames beyond it simply get no
        // sound.
        if (i >= audioAfter.size()) continue;
        for (size_t k = 0; k < audioAfter[i].size(); ++k) {
            // 1800 ticks are 20 ms, so two chunks fill the 40 ms of a frame and a third would
            // share the next frame's time.
            PutPack(b, i * 3600 + 1800 * k);
            PutPes(b, audioAfter[i][k].data(), audioAfter[i][k].size(), true, i * 3600 + 1800 * k, 0xC0);
        }
    }
    return b;
}

Frames ParseAllChunkings(const Bytes& stream, uint32_t streamType)
{
    // The parse in one piece is the reference. Small chunks cut through headers and start codes,
    // so a parser that loses state between inputs gives different records.
    Frames whole = Zentro::StreamParser::Test::ParseInChunks(stream, stream.size(), streamType);
    std::vector<size_t> chunks = {17, 188, 512, 65536};
    if (stream.size() < 300000) chunks.insert(chunks.begin(), 1);
    for (size_t chunk : chunks) {
        Frames cut = Zentro::StreamParser::Test::ParseInChunks(stream, chunk, streamType);
        EXPECT_EQ(cut.size(), whole.size()) << "chunk " << chunk;
        // The shorter length bounds the loop, since a differing count is reported without stopping
        // the test. One failure per chunk size is enough, as later records would mostly differ
        // too.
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
    // Must hold before the comparison below, which reads as many bytes from the stream as were
    // joined.
    ASSERT_LE(joined.size(), stream.size());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), stream.begin()));
    // What is left over is the tail after the last frame's packets, not a frame's worth.
    EXPECT_LT(stream.size() - joined.size(), 4096u);
}

Accounted ParseAccounted(const Bytes& stream, size_t nChunk, uint32_t streamType)
{
    Accounted got;
    const int h = ZSP_CreateParserEx(0x100000, streamType);
    EXPECT_NE(h, 0);
    if (h == 0) return got;
    int64_t last = 0;
    // Runs after each input and once more after the flush. Stream data are copied while the record
    // is fresh, and the counter starts at -1 so that an unanswered query also fails the comparison
    // with the last value.
    auto take = [&] {
        ZSP_FRAME rec;
        while (ZSP_GetFrame(h, &rec) == ZSP_OK) {
            ++got.nRecords;
            if (rec.nStreamLen) got.streamData.emplace_back(rec.pStreamData, rec.pStreamData + rec.nStreamLen);
        }
        int64_t skipped = -1;
        EXPECT_EQ(ZSP_GetParam(h, "bytes_skipped", &skipped), ZSP_OK);
        EXPECT_GE(skipped, last);
        last = skipped;
    };
    for (size_t pos = 0; pos < stream.size(); pos += nChunk) {
        // The block is destroyed at the end of each pass, so data the parser keeps for later must
        // be its own copy. nChunk has to be above zero for the loop to advance.
        const Bytes block(stream.begin() + long(pos), stream.begin() + long(std::min(stream.size(), pos + nChunk)));
        ZSP_InputData(h, block.data(), uint32_t(block.size()));
        take();
    }
    ZSP_Flush(h);
    take();
    got.nSkipped = uint64_t(last);
    ZSP_DestroyParser(h);
    return got;
}

void ExpectByteAccount(const Bytes& stream, const Accounted& got)
{
    uint64_t total = 0, gaps = 0;
    size_t pos = 0;
    for (size_t i = 0; i < got.streamData.size(); ++i) {
        const Bytes& d = got.streamData[i];
        total += d.size();
        // A record's bytes follow the previous record's, or lie behind bytes that were left out.
        auto at = stream.begin() + long(pos);
        // Tries the expected position first and searches only when bytes were left out. The search
        // starts at `pos`, so a record that repeats or precedes earlier data is not found there.
        if (!std::equal(d.begin(), d.end(), at, at + long(std::min(d.size(), stream.size() - pos))) ||
            d.size() > stream.size() - pos)
            at = std::search(at, stream.end(), std::boyer_moore_horspool_searcher(d.begin(), d.end()));
        if (at == stream.end()) {
            ADD_FAILURE() << "record " << i << " of " << d.size() << " bytes is not in the input behind offset " << pos;
            return;
        }
        gaps += uint64_t(at - stream.begin()) - pos;
        pos = size_t(at - stream.begin()) + d.size();
    }
    gaps += stream.size() - pos;
    // With 100 input bytes and records of 40 at offset 0 and 50 at offset 45, the gaps are 5
    // between and 5 behind. The parser must then report 10 skipped, and 90 + 10 gives the input
    // size.
    EXPECT_EQ(total + got.nSkipped, stream.size());
    EXPECT_EQ(gaps, got.nSkipped);
}

Bytes VideoPayloadIn(const Bytes& data, uint32_t streamType)
{
    Bytes out;
    if (streamType == ZSP_STREAM_MPEG2_TS) {
        // Whole packets; the video PID is the one whose units start a PES of id 0xE0.
        int videoPid = -1;
        for (size_t pos = 0; pos + 188 <= data.size(); pos += 188) {
            const uint8_t* p = data.data() + pos;
            const int pid = ((p[1] & 0x1F) << 8) | p[2];
            // The payload starts after the 4-byte header and, if present, the adaptation field
            // with its length byte. Packets without payload are passed over.
            size_t at = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
            if (!(p[3] & 0x10) || at >= 188) continue;
            if (p[1] & 0x40) {
                if (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0xE0) videoPid = pid;
                if (pid != videoPid) continue;
                // Only a packet that starts a unit has a PES header to remove: nine fixed bytes
                // plus the optional part whose length is in the ninth. Continuation packets are
                // payload from `at` on.
                at += 9 + p[at + 8];
            }
            if (pid == videoPid && at < 188) Put(out, p + at, 188 - at);
        }
        return out;
    }
    // Program stream: packs, system headers, maps and PES packets, vendor blocks between them.
    for (size_t pos = 0; pos + 4 <= data.size();) {
        const uint8_t* p = data.data() + pos;
        if (std::memcmp(p, "IMKH", 4) == 0 || std::memcmp(p, "4HKH", 4) == 0) {
            pos += 40;
        } else if (p[3] == 0xBA) {
            pos += 14 + (p[13] & 7);
        } else {
            const size_t len = 6 + ((size_t{p[4]} << 8) | p[5]);
            // For a packet with a PTS and 4000 payload bytes, len is 6 + 4008 = 4014; taking off 9
            // and 5 leaves 4000.
            if (p[3] >= 0xE0 && p[3] <= 0xEF) Put(out, p + 9 + p[8], len - 9 - p[8]);
            pos += len;
        }
    }
    return out;
}

void ExpectVideoRecordsCarryTheirPes(const Frames& frames, uint32_t streamType)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].rec.nFrameType != ZSP_FRAME_VIDEO) continue;
        // The elementary data are compared when the record has them; otherwise the frame data are.
        const Bytes& au = frames[i].esData.empty() ? frames[i].frameData : frames[i].esData;
        EXPECT_FALSE(au.empty()) << "record " << i;
        EXPECT_TRUE(VideoPayloadIn(frames[i].streamData, streamType) == au) << "record " << i;
    }
}

void ExpectMatchesFfprobe(const std::string& name, const Bytes& stream, uint32_t streamType, const Bytes& es,
                          uint32_t width, uint32_t height)
{
    Frames frames = ParseAllChunkings(stream, streamType);
    auto probed = Fixture::ProbePackets(name);
    std::vector<const Fixture::ProbedPacket*> pv, pa;
    // Whatever is not video goes to the second list on both sides, so the audio loop has to check
    // the record type as well.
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
            // PTS ticks run at 90 kHz, so 3600 becomes 40 ms. Packets without a PTS are not
            // compared in time.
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
