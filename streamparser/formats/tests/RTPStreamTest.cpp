// RTP: header checks, the containers' reassembly, loss and discard, parameters.
#include "formats/tests/StreamCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Zentro::StreamParser {
namespace {

using namespace Check;
using Zentro::StreamParser::Test::TakeAll;
using Zentro::StreamParser::Test::TakenFrame;

// The defaults give a plain 12-byte version 2 header. `padding` counts the whole padding run
// including its final count byte, and `ext` has to be a multiple of four bytes because its length
// is written in 32-bit words.
struct RtpOpts {
    bool marker = false;
    uint8_t csrc = 0;
    Bytes ext;  // extension words after the 4-byte extension header
    uint8_t padding = 0;
    uint8_t version = 2;
};

// Fields are written unmasked, so callers keep `pt` below 128, `csrc` below 16 and `version` below
// 4; a larger value would spill into a neighbouring field of the same byte. The source identifier
// is fixed, so all packets seem to come from one sender.
Bytes Rtp(uint8_t pt, uint16_t seq, uint32_t ts, const Bytes& payload, RtpOpts o = {})
{
    // For example, version 2 with padding and neither extension nor CSRC gives 0x80 | 0x20 = 0xA0;
    // an extension adds 0x10, and the low four bits hold the CSRC count.
    Bytes b = {uint8_t(o.version << 6 | (o.padding ? 0x20 : 0) | (o.ext.empty() ? 0 : 0x10) | o.csrc),
               uint8_t((o.marker ? 0x80 : 0) | pt),
               uint8_t(seq >> 8),
               uint8_t(seq),
               uint8_t(ts >> 24),
               uint8_t(ts >> 16),
               uint8_t(ts >> 8),
               uint8_t(ts),
               0x12,
               0x34,
               0x56,
               0x78};
    for (int i = 0; i < o.csrc; ++i) b.insert(b.end(), {0, 0, 0, uint8_t(i)});
    if (!o.ext.empty()) {
        // The length field counts words after this 4-byte header, so four extension bytes are
        // announced as 1.
        b.insert(b.end(), {0xBE, 0xDE, 0, uint8_t(o.ext.size() / 4)});
        b.insert(b.end(), o.ext.begin(), o.ext.end());
    }
    b.insert(b.end(), payload.begin(), payload.end());
    // Only the last padding byte carries the count: padding = 2 appends 0, 2.
    for (int i = 0; i < o.padding; ++i) b.push_back(i + 1 == o.padding ? o.padding : 0);
    return b;
}

// Owns one parser handle for the length of a test. The encode type is set first because setting it
// replaces the container and resets container settings; tests therefore set their other parameters
// after construction.
struct RtpParser {
    int h;
    explicit RtpParser(int64_t encode, int64_t pt = 96) : h(ZSP_CreateParserEx(0x100000, ZSP_STREAM_RTP))
    {
        EXPECT_EQ(ZSP_SetParam(h, "rtp_encode_type", encode), ZSP_OK);
        EXPECT_EQ(ZSP_SetParam(h, "rtp_payload_type", pt), ZSP_OK);
    }
    ~RtpParser() { ZSP_DestroyParser(h); }
    // Drains the parser after each packet even when the caller wants no frames, so frames
    // collected by a later call were completed by that later packet. The return value is that of
    // the input call alone.
    int In(const Bytes& b, std::vector<TakenFrame>* out = nullptr)
    {
        int r = ZSP_InputData(h, b.data(), uint32_t(b.size()));
        for (auto& f : TakeAll(h))
            if (out) out->push_back(std::move(f));
        return r;
    }
};

// NAL units of an Annex-B access unit (without start codes).
std::vector<Bytes> Nals(const Bytes& au)
{
    std::vector<Bytes> out;
    size_t pos = 0;
    // Returns the index of the next 00 00 01, or au.size() when there is none, which ends the loop
    // below. Adding 3 to i instead of subtracting it from the size keeps inputs shorter than three
    // bytes from wrapping around.
    auto next = [&](size_t from) {
        for (size_t i = from; i + 3 <= au.size(); ++i)
            if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) return i;
        return au.size();
    };
    pos = next(0);
    while (pos < au.size()) {
        size_t n = next(pos + 3);
        // A four-byte start code is found at its second zero, so its first zero would otherwise
        // stick to the unit before. In 00 00 00 01 67 00 00 00 01 68 the codes are found at 1 and
        // 6; trimming moves the end from 6 to 5 and leaves just 67.
        size_t end = n;
        while (end > pos + 3 && au[end - 1] == 0) --end;  // the next start code's leading zero
        out.emplace_back(au.begin() + long(pos + 3), au.begin() + long(end));
        pos = n;
    }
    return out;
}

TEST(RTPStream, HeaderChecksRejectWithSix)
{
    // One parser takes all the bad packets and then a good one, so the test also shows that a
    // rejected packet does not disturb what follows.
    RtpParser p(4);
    const Bytes idr = {0x65, 0x88, 0x80};
    struct Case {
        const char* what;
        Bytes packet;
    };
    const Case cases[] = {
        {"short", Bytes(11, 0x80)},
        {"version 1", Rtp(96, 1, 0, idr, {.version = 1})},
        {"payload type", Rtp(97, 1, 0, idr, {.marker = true})},
        {"extension past the end",
         [&] {
             Bytes b = Rtp(96, 1, 0, {}, {.ext = Bytes(4, 0)});
             // Byte 15 is the low byte of the extension length, as there are no CSRC entries. Nine
             // words claim 36 bytes where only four follow.
             b[15] = 9;
             return b;
         }()},
        {"padding eats the payload",
         [&] {
             Bytes b = Rtp(96, 1, 0, {0x65}, {.padding = 2});
             // Three bytes follow the header, one of payload and two of padding; a count of 3
             // covers them all and leaves no payload.
             b.back() = 3;
             return b;
         }()},
        {"header only", Rtp(96, 1, 0, {})},
    };
    for (const Case& c : cases) EXPECT_EQ(p.In(c.packet), ZSP_ERR_REJECTED) << c.what;
    // An aggregate whose second unit states more bytes than the packet has: the first is kept.
    std::vector<TakenFrame> got;
    // 0x78 has type 24, a STAP-A. Size 0x0003 takes 65 88 80, then size 0xFFFF asks for 65535
    // bytes with one left. The packet still returns ZSP_OK, so the rejected counter checked below
    // stays at the six cases above.
    EXPECT_EQ(p.In(Rtp(96, 1, 0, {0x78, 0, 3, 0x65, 0x88, 0x80, 0xFF, 0xFF, 0x41}, {.marker = true}), &got), ZSP_OK);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frameData, (Bytes{0, 0, 0, 1, 0x65, 0x88, 0x80}));
    int64_t rejected = 0;
    ZSP_GetParam(p.h, "rejected", &rejected);
    EXPECT_EQ(rejected, 6);
    // Without an encode type nothing is taken.
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_RTP);
    Bytes ok = Rtp(0, 1, 0, idr, {.marker = true});
    EXPECT_EQ(ZSP_InputData(h, ok.data(), uint32_t(ok.size())), ZSP_ERR_REJECTED);
    ZSP_DestroyParser(h);
}

TEST(RTPStream, H264SingleNalsFragmentsAndAggregates)
{
    auto es = Fixture::MakeStream("rtp.h264", "-f lavfi -i testsrc=size=320x180:rate=25 -t 1 -c:v libx264 -g 10 "
                                              "-bf 0 -pix_fmt yuv420p -f h264");
    auto aus = SplitEs(es, ZSP_ENC_H264);
    RtpParser p(4);
    std::vector<TakenFrame> got;
    uint16_t seq = 65530;  // wraps past 65535 on the way: no gap
    // With discarding on, a wrap mistaken for a gap would drop a frame and show up in the frame
    // count at the end.
    ASSERT_EQ(ZSP_SetParam(p.h, "rtp_discard_flag", 1), ZSP_OK);
    std::vector<Bytes> expected;
    Bytes heldParams;
    for (size_t i = 0; i < aus.size(); ++i) {
        // 3600 ticks of the 90 kHz video clock are 40 ms. The base of 1000 must not appear in the
        // result, since record times count from the first packet.
        uint32_t ts = 1000 + uint32_t(i) * 3600;
        auto nals = Nals(aus[i]);
        Bytes want = heldParams;
        heldParams.clear();
        // Parameter sets of a key frame go first, alone, with the marker bit: held for the picture.
        std::vector<Bytes> params, rest;
        // Types 7 and 8 are the sequence and picture parameter sets. They are sent ahead of the
        // other units, so the expected frame is assembled in sending order, not copied from the
        // access unit.
        for (auto& n : nals) ((n[0] & 0x1F) == 7 || (n[0] & 0x1F) == 8 ? params : rest).push_back(n);
        if (!params.empty()) {
            if (i == 0) {
                // First key frame: one STAP-A packet.
                Bytes stap = {0x78};
                for (auto& n : params) {
                    // Each unit in a STAP-A is preceded by its size as two bytes, high byte first.
                    stap.push_back(uint8_t(n.size() >> 8));
                    stap.push_back(uint8_t(n.size()));
                    stap.insert(stap.end(), n.begin(), n.end());
                }
                EXPECT_EQ(p.In(Rtp(96, seq++, ts, stap, {.marker = true}), &got), ZSP_OK);
            } else {
                for (size_t k = 0; k < params.size(); ++k)
                    EXPECT_EQ(p.In(Rtp(96, seq++, ts, params[k], {.marker = k + 1 == params.size()}), &got), ZSP_OK);
            }
            for (auto& n : params) {
                want.insert(want.end(), {0, 0, 0, 1});
                want.insert(want.end(), n.begin(), n.end());
            }
            // `expected` gains this frame only at the end of the loop body, so equal sizes mean
            // the parameter packets, marker included, have produced no record.
            EXPECT_EQ(got.size(), expected.size()) << "parameter sets alone are no frame";
        }
        for (size_t k = 0; k < rest.size(); ++k) {
            const Bytes& n = rest[k];
            bool last = k + 1 == rest.size();
            want.insert(want.end(), {0, 0, 0, 1});
            want.insert(want.end(), n.begin(), n.end());
            // The limit lies above the fragment size so that a split unit has at least two
            // fragments and none is both start and end. A unit of 1201 bytes becomes fragments of
            // 1000 and 200 bytes, its first byte travelling in the FU bytes.
            if (n.size() <= 1200) {
                EXPECT_EQ(p.In(Rtp(96, seq++, ts, n, {.marker = last}), &got), ZSP_OK);
                continue;
            }
            // FU-A: indicator keeps F and NRI, header carries S/E and the type.
            for (size_t pos = 1; pos < n.size(); pos += 1000) {
                size_t len = std::min<size_t>(1000, n.size() - pos);
                bool s = pos == 1, e = pos + len == n.size();
                // For a unit starting with 0x65 the indicator is 0x60 | 28 = 0x7C, and the header
                // is 0x85 on the first fragment, 0x05 in between and 0x45 on the last. The parser
                // has to rebuild 0x65 from these two bytes.
                Bytes fu = {uint8_t((n[0] & 0xE0) | 28), uint8_t((s ? 0x80 : 0) | (e ? 0x40 : 0) | (n[0] & 0x1F))};
                fu.insert(fu.end(), n.begin() + long(pos), n.begin() + long(pos + len));
                EXPECT_EQ(p.In(Rtp(96, seq++, ts, fu, {.marker = last && e}), &got), ZSP_OK);
            }
        }
        expected.push_back(want);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = got[i].rec;
        EXPECT_EQ(got[i].frameData, expected[i]);
        EXPECT_EQ(got[i].streamData, expected[i]);
        EXPECT_EQ(r.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
        EXPECT_EQ(r.nStreamType, uint32_t(ZSP_STREAM_RTP));
        EXPECT_EQ(r.nEncodeType, uint32_t(ZSP_ENC_H264));
        EXPECT_EQ(r.nFrameSubType, i % 10 == 0 ? uint32_t(ZSP_VIDEO_I) : uint32_t(ZSP_VIDEO_P));
        EXPECT_EQ(r.nWidth, 320u);
        EXPECT_EQ(r.nHeight, 180u);
        EXPECT_EQ(r.nSequence, i + 1);
        EXPECT_EQ(r.nTimeStamp, i * 40);
    }
}

TEST(RTPStream, Mpeg4FramesAtTheMarkerWithLossDropped)
{
    auto es = Fixture::MakeStream("rtp.m4v", "-f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 -g 10 -bf 0 "
                                             "-f m4v");
    auto frames = SplitEs(es, ZSP_ENC_MPEG4);
    ASSERT_GE(frames.size(), 20u);
    RtpParser p(1);
    ASSERT_EQ(ZSP_SetParam(p.h, "rtp_discard_flag", 1), ZSP_OK);
    constexpr size_t kLost = 5;  // a packet before this frame's first one goes missing
    std::vector<TakenFrame> got;
    uint16_t seq = 1;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Skipping a number without sending it imitates the loss. All of frame 5's own packets
        // still arrive, yet the frame has to go, because the missing packet could have belonged to
        // it.
        if (i == kLost) ++seq;
        const Bytes& f = frames[i];
        for (size_t pos = 0; pos < f.size(); pos += 1000) {
            size_t len = std::min<size_t>(1000, f.size() - pos);
            Bytes part(f.begin() + long(pos), f.begin() + long(pos + len));
            // The packet behind the gap is expected to return ZSP_OK as well: the loss shows only
            // in the missing frame, not in the input result.
            EXPECT_EQ(p.In(Rtp(96, seq++, uint32_t(i) * 3600, part, {.marker = pos + len == f.size()}), &got), ZSP_OK);
        }
    }
    ASSERT_EQ(got.size(), frames.size() - 1);
    for (size_t k = 0; k < got.size(); ++k) {
        // Maps output index to source frame around the dropped one: k = 4 is frame 4, k = 5 is
        // frame 6. That record then carries sequence 7.
        const size_t i = k < kLost ? k : k + 1;
        SCOPED_TRACE(i);
        const auto& r = got[k].rec;
        EXPECT_EQ(got[k].frameData, frames[i]);
        EXPECT_EQ(r.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
        EXPECT_EQ(r.nStreamType, uint32_t(ZSP_STREAM_RTP));
        EXPECT_EQ(r.nEncodeType, uint32_t(ZSP_ENC_MPEG4));
        EXPECT_EQ(r.nFrameSubType, i % 10 == 0 ? uint32_t(ZSP_VIDEO_I) : uint32_t(ZSP_VIDEO_P));
        EXPECT_EQ(r.nWidth, 176u);
        EXPECT_EQ(r.nHeight, 144u);
        EXPECT_EQ(r.nSequence, i + 1);  // the dropped frame was counted
    }
}

TEST(RTPStream, SequenceGapWithDiscardDropsThatFrame)
{
    const Bytes idr = {0x65, 0x88, 0x80, 0x40};
    const Bytes p1 = {0x41, 0x9A, 0x00};
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        RtpParser p(4);
        ZSP_SetParam(p.h, "rtp_discard_flag", discard);
        std::vector<TakenFrame> got;
        p.In(Rtp(96, 10, 0, idr, {.marker = true}), &got);
        p.In(Rtp(96, 11, 3600, p1), &got);
        p.In(Rtp(96, 13, 3600, p1, {.marker = true}), &got);  // 12 is missing
        p.In(Rtp(96, 14, 7200, p1, {.marker = true}), &got);
        // Without discarding, packets 11 and 13 still form a frame, which makes three. With it,
        // the frame around the gap is left out and two remain.
        ASSERT_EQ(got.size(), discard ? 2u : 3u);
        EXPECT_EQ(got.back().rec.nTimeStamp, 80u);
        EXPECT_EQ(got.back().rec.nSequence, 3u);                                 // the dropped frame was counted
        EXPECT_EQ(got.back().frameData, (Bytes{0, 0, 0, 1, 0x41, 0x9A, 0x00}));  // nothing of the lost one
    }
    // A gap right after sequence number 0 is a gap as well.
    RtpParser p(22, 8);
    ZSP_SetParam(p.h, "rtp_discard_flag", 1);
    std::vector<TakenFrame> got;
    // Each packet is a frame of its own here and carries the low byte of its sequence number.
    // 65535 to 0 is consecutive, 0 to 2 is not, so the payloads FF, 0 and 3 come out and 2 is
    // dropped.
    for (uint16_t seq : {65535, 0, 2, 3}) p.In(Rtp(8, seq, 0, {uint8_t(seq)}), &got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].frameData, Bytes{0});
    EXPECT_EQ(got[2].frameData, Bytes{3});
}

TEST(RTPStream, H264FrameDroppedAtTheCapTakesItsPictureAlong)
{
    RtpParser p(4);
    std::vector<TakenFrame> got;
    uint16_t seq = 1;
    p.In(Rtp(96, seq++, 0, {0x65, 0x88, 0x80}), &got);  // a picture, no marker
    // FU-A middle parts without an end: the frame passes the cap and is dropped.
    Bytes middle(60000, 0x55);
    middle[0] = 0x7C;  // FU indicator, type 28
    middle[1] = 0x05;  // FU header: no start bit
    // Each packet adds 59998 bytes after its two FU bytes. The loop runs while the count is at or
    // below the cap, so the total sent ends above it.
    for (size_t sent = 0; sent <= ZSP_MAX_FRAME_BYTES; sent += middle.size() - 2) p.In(Rtp(96, seq++, 0, middle), &got);
    // 0x45 sets the end bit on type 5 and adds the single byte 0x66. Even with the marker no frame
    // may come out, because the picture sent first went away with the dropped bytes.
    p.In(Rtp(96, seq++, 0, {0x7C, 0x45, 0x66}, {.marker = true}), &got);
    EXPECT_TRUE(got.empty()) << "what is left after the cap holds no picture";
    p.In(Rtp(96, seq++, 3600, {0x41, 0x9A, 0x00}, {.marker = true}), &got);
    ASSERT_EQ(got.size(), 1u);
    // The held tail goes out with the next picture, as parameter sets would.
    const Bytes tail = {0x66, 0, 0, 0, 1, 0x41, 0x9A, 0x00};
    const Bytes& d = got[0].frameData;
    ASSERT_GE(d.size(), tail.size());
    // Less than two packets' worth may survive the drop. Only the end is compared exactly, since
    // how many 0x55 bytes precede it depends on where the cap falls.
    EXPECT_LT(d.size(), 2 * middle.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), d.end() - long(tail.size())));
}

TEST(RTPStream, JpegWithoutSof0IsHeldAndMerged)
{
    RtpParser p(3, 26);
    std::vector<TakenFrame> got;
    const Bytes soi_app0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB};
    // After the length 0x0011 and the precision byte come the height 0x01E0 = 480 and the width
    // 0x0280 = 640. These four bytes suffice for the parser, although the component data are cut
    // short.
    const Bytes sof0 = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0xFF, 0xD9};
    EXPECT_EQ(p.In(Rtp(26, 1, 0, soi_app0, {.marker = true}), &got), ZSP_OK);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(p.In(Rtp(26, 2, 0, sof0, {.marker = true}), &got), ZSP_OK);
    ASSERT_EQ(got.size(), 1u);
    Bytes both = soi_app0;
    both.insert(both.end(), sof0.begin(), sof0.end());
    EXPECT_EQ(got[0].frameData, both);
    EXPECT_EQ(got[0].rec.nFrameSubType, uint32_t(ZSP_VIDEO_OWN));
    EXPECT_EQ(got[0].rec.nEncodeType, uint32_t(ZSP_ENC_JPEG));
    EXPECT_EQ(got[0].rec.nHeight, 480u);
    EXPECT_EQ(got[0].rec.nWidth, 640u);
    // A SOF0 cut before its size fields is not found: the frame keeps waiting.
    EXPECT_EQ(p.In(Rtp(26, 3, 0, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01}, {.marker = true}), &got), ZSP_OK);
    // The segment stops after 01, the high half of the height. The packet is accepted, but the
    // count stays at the one frame delivered before.
    EXPECT_EQ(got.size(), 1u);
}

TEST(RTPStream, AudioPacketsAreFramesWithTimeFromTheSampleRate)
{
    RtpParser p(22, 8);
    ZSP_SetParam(p.h, "rtp_audio_sample", 8000);
    ZSP_SetParam(p.h, "rtp_audio_channels", 1);
    ZSP_SetParam(p.h, "rtp_channel_id", 3);
    std::vector<TakenFrame> got;
    const Bytes pcm(160, 0xD5);
    // The first three times stay below 2^32, as 4096 ticks remain; only the last one passes it.
    // Its distance of 4800000 ticks also exceeds 32 bits once multiplied by 1000, so the
    // conversion to 600000 ms needs wider arithmetic.
    const uint32_t first = 0xFFFFF000;                    // the RTP clock wraps on the way
    const uint32_t ticks[] = {0, 160, 320, 8000u * 600};  // the last: ten minutes later
    // Only the third packet has the marker, yet each of the four must become a frame: audio does
    // not wait for it.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(p.In(Rtp(8, uint16_t(100 + i), first + ticks[i], pcm, {.marker = i == 2}), &got), ZSP_OK);
    ASSERT_EQ(got.size(), 4u);
    const uint32_t wantMs[] = {0, 20, 40, 600000};
    for (size_t i = 0; i < 4; ++i) {
        const auto& r = got[i].rec;
        EXPECT_EQ(r.nFrameType, uint32_t(ZSP_FRAME_AUDIO));
        EXPECT_EQ(r.nEncodeType, 22u);
        EXPECT_EQ(r.nTimeStamp, wantMs[i]);
        EXPECT_EQ(r.nSequence, i + 1);
        EXPECT_EQ(r.nSampleRate, 8000u);
        EXPECT_EQ(r.nChannels, 1);
        EXPECT_EQ(r.nChannelId, 3u);
        EXPECT_EQ(got[i].frameData, pcm);
    }
}

TEST(RTPStream, ParametersAndContainerChange)
{
    RtpParser p(99, 100);  // an unknown encode type: opaque data frames
    int64_t v = -1;
    EXPECT_EQ(ZSP_GetParam(p.h, "rtp_encode_type", &v), ZSP_OK);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(ZSP_GetParam(p.h, "rtp_payload_type", &v), ZSP_OK);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(ZSP_SetParam(p.h, "rtp_channel_count", 4), ZSP_OK);
    EXPECT_EQ(ZSP_GetParam(p.h, "rtp_channel_count", &v), ZSP_OK);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(ZSP_GetParam(p.h, "rtp_discard_flag", &v), ZSP_OK);
    EXPECT_EQ(v, 0);
    // A value the parser would not return by itself shows that a failed lookup leaves the output
    // untouched. The name asked for is a mere prefix of a real one.
    v = 77;
    EXPECT_EQ(ZSP_GetParam(p.h, "rtp_encode", &v), ZSP_ERR_UNKNOWN_PARAM);  // whole names only
    EXPECT_EQ(v, 77);
    std::vector<TakenFrame> got;
    p.In(Rtp(100, 1, 0, {1, 2}), &got);
    p.In(Rtp(100, 2, 0, {3}, {.marker = true}), &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rec.nFrameType, uint32_t(ZSP_FRAME_DATA));
    EXPECT_EQ(got[0].frameData, (Bytes{1, 2, 3}));
    EXPECT_EQ(got[0].rec.nChannelCount, 4u);
    // A new encode type replaces the container and its settings.
    EXPECT_EQ(ZSP_SetParam(p.h, "rtp_encode_type", 99), ZSP_OK);
    // Setting the same type again is enough to reset: the channel count falls from 4 to 0, and the
    // next record is number 1 although the RTP sequence runs on.
    EXPECT_EQ(ZSP_GetParam(p.h, "rtp_channel_count", &v), ZSP_OK);
    EXPECT_EQ(v, 0);
    p.In(Rtp(100, 3, 0, {9}, {.marker = true}), &got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].rec.nSequence, 1u);
}

}  // namespace
}  // namespace Zentro::StreamParser
