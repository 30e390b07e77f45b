// VOVU frames: kinds, fields, validation and its state codes, sequence gaps, pictures, resync.
#include "ZStreamParser.h"
#include "support/ParserHarness.h"
#include "vovu/QMAVStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Zentro::StreamParser;
using namespace Zentro::StreamParser::Test;

namespace {

// Feeds hand-built VOVU frames to the parser and compares the records field by field, mostly from
// tables of input and expected output. Most tests use ParseInChunks with the whole stream as one
// block, which leaves block boundaries out of the picture; those that read counters or pointers
// keep a handle open themselves, and one calls the parser class directly. Properties of a key
// frame and the last video sequence number carry over from frame to frame within one parser, so
// the order of frames in a stream is part of each case. Audio frames serve as neutral filler
// because their sequence numbers are not compared.
Bytes Audio(uint32_t nSeq, Bytes payload = {9, 9}, Bytes ext = {})
{
    return WriteVovu({.nKind = 0xF0, .nSeq = nSeq, .ext = std::move(ext), .payload = std::move(payload)});
}

// For streams that must yield exactly one record. A wrong count is reported with EXPECT, since
// ASSERT cannot be used in a function that returns a value; the zeroed record then avoids indexing
// an empty result.
ZSP_FRAME OnlyRecord(const Bytes& frame)
{
    const auto frames = ParseInChunks(frame, frame.size());
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? ZSP_FRAME{} : frames[0].rec;
}

int64_t Param(int h, const char* szName)
{
    int64_t v = -1;
    EXPECT_EQ(ZSP_GetParam(h, szName, &v), ZSP_OK);
    return v;
}

}  // namespace

TEST(VovuParser, RecordFieldsOfAKeyFrame)
{
    // 2026-12-22 16:41:38 packed: year-2000 in bits 26..31, month 22..25, day 17..21,
    // hour 12..16, minute 6..11, second 0..5.
    const uint32_t nDate = (26u << 26) | (12u << 22) | (22u << 17) | (16u << 12) | (41u << 6) | 38u;
    const Bytes payload = {0, 0, 0, 1, 0x65, 0xAA};
    const Bytes frame = WriteVovu({.nKind = 0xFD,
                                   .nSeq = 77,
                                   .nDateTime = nDate,
                                   .nTimeStamp = 999,
                                   .ext = Concat({ExtCodec(8, 25), ExtSize(1, 1920, 1080)}),
                                   .payload = payload});
    const auto frames = ParseInChunks(frame, frame.size());
    ASSERT_EQ(frames.size(), 1u);
    const ZSP_FRAME& r = frames[0].rec;
    EXPECT_EQ(r.nFrameType, 1u);
    EXPECT_EQ(r.nFrameSubType, 0u);
    EXPECT_EQ(r.nEncodeType, uint32_t(ZSP_ENC_H264));
    EXPECT_EQ(r.nStreamType, uint32_t(ZSP_STREAM_VOVU));
    EXPECT_EQ(r.nSequence, 77u);
    EXPECT_EQ(r.nTimeStamp, 999u);
    EXPECT_EQ(r.nFrameRate, 25u);
    EXPECT_EQ(r.nWidth, 1920u);
    EXPECT_EQ(r.nHeight, 1080u);
    EXPECT_EQ(r.nScan, 1u);
    EXPECT_EQ(r.nFrameState, 0u);
    EXPECT_EQ(r.nVendor, 0u);
    const uint32_t expectTime[7] = {2026, 12, 22, 16, 41, 38, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(r.nTime[i], expectTime[i]) << i;
    EXPECT_EQ(frames[0].frameData, payload);
    EXPECT_EQ(frames[0].streamData, frame);
}

// The packed date stores the year as an offset from 2000, and no range check is applied: month and
// day stay 0, so a consumer can meet a date that does not exist in the calendar.
TEST(VovuParser, DateZeroIsYear2000WithZeroFields)
{
    const ZSP_FRAME r = OnlyRecord(Audio(1));
    const uint32_t expectTime[7] = {2000, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(r.nTime[i], expectTime[i]) << i;
}

TEST(VovuParser, FrameKindsGiveTypeAndSubtype)
{
    struct Case {
        uint8_t nKind, nSub;
        uint32_t nType, nSubType;
    };
    // Kinds 0xFD, 0xFC, 0xFE and 0xFB are video and 0xF0 is audio. For 0xF1 the sub-kind goes
    // through a table, where unlisted values such as 200 give 0. For 0x55 the sub-kind itself is
    // the subtype, so 3 gives 3, except that 0 becomes 256. An unknown kind such as 0x12 is still
    // handed out, with type 0.
    const Case cases[] = {
        {0xFD, 0, 1, 0},   {0xFC, 0, 1, 1},   {0xFE, 0, 1, 2},   {0xFB, 0, 1, 8},   {0xF0, 3, 2, 0},
        {0xF1, 0, 3, 15},  {0xF1, 1, 3, 0},   {0xF1, 5, 3, 7},   {0xF1, 8, 3, 13},  {0xF1, 9, 3, 12},
        {0xF1, 10, 3, 10}, {0xF1, 11, 3, 9},  {0xF1, 12, 3, 12}, {0xF1, 13, 3, 14}, {0xF1, 14, 3, 0},
        {0xF1, 200, 3, 0}, {0x55, 0, 3, 256}, {0x55, 3, 3, 3},   {0x12, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.nKind) << " sub " << std::dec << int(c.nSub));
        const ZSP_FRAME r = OnlyRecord(WriteVovu({.nKind = c.nKind, .nSubKind = c.nSub, .payload = {1}}));
        EXPECT_EQ(r.nFrameType, c.nType);
        EXPECT_EQ(r.nFrameSubType, c.nSubType);
        // The raw sub-kind is passed on whatever the frame kind: audio with sub-kind 3 has subtype
        // 0 but data kind 3.
        EXPECT_EQ(r.nDataKind, c.nSub);
    }
}

TEST(VovuParser, AudioFieldGivesRateChannelsCodecAndBits)
{
    struct Case {
        uint8_t nCodec, nRateCode;
        uint32_t nEncode, nRate;
        uint16_t nBits;
    };
    // Rate codes 1 to 9 select a rate from a table; codes outside it, tried here with 0 and 12,
    // fall back to 8000. Codec 10 is reported as 22 while the other codecs keep their number.
    // Codecs 14 and 10 give 16 bits per sample, 7 and 0x30 give 8.
    const Case cases[] = {
        {14, 1, 14, 4000, 16},  {14, 2, 14, 8000, 16},    {14, 3, 14, 11025, 16}, {14, 4, 14, 16000, 16},
        {14, 5, 14, 20000, 16}, {14, 6, 14, 22050, 16},   {14, 7, 14, 32000, 16}, {14, 8, 14, 44100, 16},
        {14, 9, 14, 48000, 16}, {14, 0, 14, 8000, 16},    {14, 12, 14, 8000, 16}, {10, 2, 22, 8000, 16},
        {7, 2, 7, 8000, 8},     {0x30, 2, 0x30, 8000, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << int(c.nCodec) << " rate code " << int(c.nRateCode));
        const ZSP_FRAME r = OnlyRecord(Audio(1, {1, 2}, ExtAudio(2, c.nCodec, c.nRateCode)));
        EXPECT_EQ(r.nFrameType, 2u);
        EXPECT_EQ(r.nEncodeType, c.nEncode);
        EXPECT_EQ(r.nSampleRate, c.nRate);
        EXPECT_EQ(r.nBitsPerSample, c.nBits);
        EXPECT_EQ(r.nChannels, 2u);
    }
}

TEST(VovuParser, ScanModeAndCodecRules)
{
    struct Case {
        Bytes ext;
        uint32_t nScan, nEncode, nWidth, nHeight;
    };
    // ExtSize8 carries the size in units of 8 pixels, so 80 by 45 means 640 by 360. The scan value
    // is translated and not copied: 1 stays 1, 2 becomes 0, and 0 or 3 becomes 2. Codecs 1 and 2
    // force scan mode 2, and the two cases with opposite field order show that the result does not
    // depend on which field comes first. Codec 5 is reported as 3, and the unknown codec 9 as 0.
    const Case cases[] = {
        {ExtSize8(1, 80, 45), 1, 0, 640, 360},
        {ExtSize8(2, 80, 45), 0, 0, 640, 360},
        {ExtSize8(0, 80, 45), 2, 0, 640, 360},
        {ExtSize8(3, 80, 45), 2, 0, 640, 360},
        {ExtSize(2, 1280, 720), 0, 0, 1280, 720},
        {Concat({ExtSize(1, 704, 576), ExtCodec(1, 25)}), 2, 1, 704, 576},  // MPEG-4: always 2
        {Concat({ExtCodec(2, 25), ExtSize(2, 704, 576)}), 2, 2, 704, 576},  // codec 2: always 2
        {Concat({ExtCodec(5, 25)}), 0, 3, 0, 0},                            // no size field: no scan mode either
        {Concat({ExtCodec(11, 25)}), 0, 11, 0, 0},
        {Concat({ExtCodec(12, 25), ExtSize(1, 3840, 2160)}), 1, 12, 3840, 2160},
        {Concat({ExtCodec(9, 25)}), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ZSP_FRAME r = OnlyRecord(WriteVovu({.nKind = 0xFD, .ext = c.ext, .payload = {1}}));
        EXPECT_EQ(r.nScan, c.nScan);
        EXPECT_EQ(r.nEncodeType, c.nEncode);
        EXPECT_EQ(r.nWidth, c.nWidth);
        EXPECT_EQ(r.nHeight, c.nHeight);
    }
}

// Predicted frames are described by the latest key frame, not by their own fields: the 0xFE frame
// carries a size of 64 by 64 and still reports 1920 by 1080. A key frame replaces the whole
// remembered set, so the one without fields clears it and the frame after it reports codec and
// width 0. The sequence numbers run on without a gap, which keeps lost-frame records out of the
// count of 6.
TEST(VovuParser, PredictedFramesTakeTheLastKeyFramesProperties)
{
    const Bytes keyExt =
        Concat({ExtCodec(8, 30), ExtSize(1, 1920, 1080), Bytes{0x8A, 0, 8, 0, 0x34, 0x12, 0x78, 0x56}});
    const Bytes stream = Concat({
        WriteVovu({.nKind = 0xFC, .nSeq = 0, .payload = {1}}),  // before any key frame: nothing to take
        WriteVovu({.nKind = 0xFD, .nSeq = 1, .ext = keyExt, .payload = {1}}),
        WriteVovu({.nKind = 0xFC, .nSeq = 2, .payload = {1}}),
        WriteVovu({.nKind = 0xFE, .nSeq = 3, .ext = ExtSize(2, 64, 64), .payload = {1}}),
        WriteVovu({.nKind = 0xFD, .nSeq = 4, .payload = {1}}),  // a new key frame without fields
        WriteVovu({.nKind = 0xFC, .nSeq = 5, .payload = {1}}),
    });
    const auto f = ParseInChunks(stream, stream.size());
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0].rec.nEncodeType, 0u);
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f[i].rec.nEncodeType, uint32_t(ZSP_ENC_H264));
        EXPECT_EQ(f[i].rec.nFrameRate, 30u);
        EXPECT_EQ(f[i].rec.nWidth, 1920u);
        EXPECT_EQ(f[i].rec.nHeight, 1080u);
        EXPECT_EQ(f[i].rec.nScan, 1u);
        // The two words are little-endian in the field: bytes 0x34, 0x12 read as 0x1234.
        EXPECT_EQ(f[i].rec.wExt8A[0], 0x1234);
        EXPECT_EQ(f[i].rec.wExt8A[1], 0x5678);
    }
    EXPECT_EQ(f[5].rec.nEncodeType, 0u);
    EXPECT_EQ(f[5].rec.nWidth, 0u);
}

TEST(VovuParser, ExtensionFieldsReachTheRecord)
{
    // 2 * 3 entries of 16 bytes, 96 in all. The 0x99 field gives the two factors 2 and 3 and the
    // table follows right behind it, so the reader must skip those 96 bytes as well to find the
    // next tag.
    const Bytes table(2 * 3 * 16, 0x5A);
    const Bytes ext = Concat({
        Bytes{0x84, 1, 2, 3},  // kept, not interpreted
        Bytes{0x85, 0xA1, 0xA2, 0xA3}, Bytes{0x91, 1, 2, 3, 4, 5, 6, 7}, Bytes{0x93, 0xB1, 0xB2, 0xB3, 0xB4, 0, 0, 0},
        Bytes{0x95, 4, 0, 0, 0x78, 0x56, 0x34, 0x12}, Bytes{0x99, 2, 3, 0, 0, 0, 0, 0}, table,
        ExtPrivate(0x9C, {0xC1, 0xC2, 0xC3}), Bytes{0x7E, 0, 0, 0},  // unknown tag: 4 bytes skipped
        Bytes{0x9B, 9, 9, 9, 9, 9, 9, 9}, Bytes{0x82, 1, 0},         // cut off by the end of the area: not read
    });
    const Bytes frame = WriteVovu({.nKind = 0xF1, .nSubKind = 1, .ext = ext, .payload = {1}});
    // The handle stays open while the record is inspected, because pExt99 and pPriv9C are pointers
    // and not copies inside the record.
    const int h = ZSP_CreateParserEx(0, ZSP_STREAM_VOVU);
    ASSERT_EQ(ZSP_InputData(h, frame.data(), uint32_t(frame.size())), ZSP_OK);
    ZSP_FRAME r;
    ASSERT_EQ(ZSP_GetFrame(h, &r), ZSP_OK);
    EXPECT_EQ(Bytes(r.byExt85, r.byExt85 + 3), (Bytes{0xA1, 0xA2, 0xA3}));
    // This array keeps the tag byte 0x91 in front, unlike byExt85 and byExt93, which start with
    // the bytes behind the tag.
    EXPECT_EQ(Bytes(r.byExt91, r.byExt91 + 8), (Bytes{0x91, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(r.byExt93Present, 1);
    EXPECT_EQ(Bytes(r.byExt93, r.byExt93 + 4), (Bytes{0xB1, 0xB2, 0xB3, 0xB4}));
    // The count is stored as one less than its value: the byte 4 means 5.
    EXPECT_EQ(r.nExt95Count, 5u);
    EXPECT_EQ(r.nExt95Value, 0x12345678u);
    ASSERT_EQ(r.nExt99Entries, 6u);
    EXPECT_EQ(Bytes(r.pExt99, r.pExt99 + 96), table);
    ASSERT_EQ(r.nPriv9CLen, 3u);
    EXPECT_EQ(Bytes(r.pPriv9C, r.pPriv9C + 3), (Bytes{0xC1, 0xC2, 0xC3}));
    // A copy of the parser's own, not a pointer into the caller's block.
    EXPECT_FALSE(r.pPriv9C >= frame.data() && r.pPriv9C < frame.data() + frame.size());
    EXPECT_EQ(r.byExt9B[1], 9);
    // The last field, tag 0x82, has only three bytes left in the area and must leave the width
    // untouched.
    EXPECT_EQ(r.nWidth, 0u);
    EXPECT_EQ(r.nFrameLen, 1u);
    ZSP_DestroyParser(h);
}

// Each case places one candidate between two good audio frames and checks both the reason for a
// rejection and that parsing recovers right after it. Every broken frame starts from a valid one
// with a single property spoiled, so the state that is reported can be traced to that property.
TEST(VovuParser, ValidationRejectsBadCandidatesWithTheirState)
{
    using Mutate = std::function<Bytes()>;
    // Seven bytes are not a multiple of four, so the check over words also has to handle a partial
    // last word.
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7};
    const auto withCheck = [&](uint32_t nValue, uint8_t nKind) { return Audio(2, payload, ExtCheck(nValue, nKind)); };
    struct Case {
        const char* szName;
        Mutate make;
        uint32_t nState;
    };  // state 0: handed out
    const Case cases[] = {
        {"header sum off by one",
         [] {
             Bytes b = Audio(2);
             // Byte 23 holds the sum over the header; raising it by one breaks the sum and leaves
             // the other fields valid.
             ++b[23];
             return b;
         },
         ZSP_STATE_HEADER_SUM},
        {"missing trailer",
         [] {
             Bytes b = Audio(2);
             // The trailer is "vovu" and a 4-byte length, so size - 5 is the last letter of the
             // mark. In this 34-byte frame that is index 29.
             b[b.size() - 5] = 'x';
             return b;
         },
         ZSP_STATE_NO_TRAILER},
        {"trailer length differs",
         [] {
             Bytes b = Audio(2);
             // size - 4 is the low byte of the length repeated in the trailer, which must agree
             // with the one in the header.
             ++b[b.size() - 4];
             return b;
         },
         ZSP_STATE_LENGTH},
        {"length below header and trailer",
         [] {
             Bytes b = Audio(2);
             // Sets the little-endian length in bytes 12 to 15 to 20, less than the 24 + 8 = 32
             // bytes that header and trailer need.
             b[12] = 20;
             b[13] = b[14] = b[15] = 0;
             // The sum has to be computed again after the length was changed; otherwise the case
             // would end as ZSP_STATE_HEADER_SUM and never reach the length.
             b[23] = VovuHeaderSum(b.data());
             return b;
         },
         ZSP_STATE_NO_TRAILER},
        {"sum of words good", [&] { return withCheck(PayloadSum32(payload), 0); }, 0},
        {"sum of words bad", [&] { return withCheck(PayloadSum32(payload) + 1, 0); }, ZSP_STATE_PAYLOAD_CHECK},
        {"xor good", [&] { return withCheck(PayloadXor(payload), 1); }, 0},
        {"xor bad", [&] { return withCheck(PayloadXor(payload) ^ 0x40, 1); }, ZSP_STATE_PAYLOAD_CHECK},
        {"crc good", [&] { return withCheck(PayloadCrc(payload), 2); }, 0},
        {"crc bad", [&] { return withCheck(PayloadCrc(payload) ^ 1, 2); }, ZSP_STATE_PAYLOAD_CHECK},
        {"unknown kind, value 0", [&] { return withCheck(0, 7); }, 0},
        {"unknown kind, value set", [&] { return withCheck(5, 7); }, ZSP_STATE_PAYLOAD_CHECK},
        {"picture good",
         [] {
             return WriteVovu(
                 {.nKind = 0xF1, .nSubKind = 6, .nSeq = 2, .payload = PicturePayload("JPEG", {0xFF, 0xD8})});
         },
         0},
        {"picture crc bad",
         [] {
             Bytes p = PicturePayload("JPEG", {0xFF, 0xD8});
             // A picture payload opens with its own sub-header: four letters for the kind, the
             // length from byte 4 and the CRC from byte 8. This spoils the CRC.
             ++p[8];
             return WriteVovu({.nKind = 0xF1, .nSubKind = 6, .payload = p});
         },
         ZSP_STATE_PICTURE},
        {"picture length bad",
         [] {
             Bytes p = PicturePayload("BMP ", {1, 2, 3});
             ++p[4];
             return WriteVovu({.nKind = 0xF1, .nSubKind = 6, .payload = p});
         },
         ZSP_STATE_PICTURE},
        {"picture without end mark",
         [] {
             Bytes p = PicturePayload("TEXT", {'h', 'i'});
             p.back() = 'x';
             return WriteVovu({.nKind = 0xF1, .nSubKind = 6, .payload = p});
         },
         ZSP_STATE_PICTURE},
        {"picture shorter than sub-header",
         [] {
             return WriteVovu({.nKind = 0xF1, .nSubKind = 6, .payload = {1, 2, 3}});
         },
         ZSP_STATE_PICTURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // When the middle candidate is rejected the numbers jump from 1 to 3. That adds no
        // lost-frames record because these are audio frames, so the expected count is simply 2.
        const Bytes stream = Concat({Audio(1), c.make(), Audio(3)});
        const int h = ZSP_CreateParserEx(0, ZSP_STREAM_VOVU);
        ASSERT_EQ(ZSP_InputData(h, stream.data(), uint32_t(stream.size())), ZSP_OK);
        const auto frames = TakeAll(h);
        if (c.nState == 0) {
            ASSERT_EQ(frames.size(), 3u);
            EXPECT_EQ(Param(h, "rejected"), 0);
        } else {
            // The bad candidate is not handed out; the good frame behind it is.
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0].rec.nSequence, 1u);
            EXPECT_EQ(frames[1].rec.nSequence, 3u);
            // Exactly one: searching on through the bytes of the bad frame must not count further
            // candidates.
            EXPECT_EQ(Param(h, "rejected"), 1);
            EXPECT_EQ(Param(h, "last_reject_state"), c.nState);
        }
        ZSP_DestroyParser(h);
    }
}

TEST(VovuParser, PicturePayloadsSetSubtypeAndFrameData)
{
    struct Case {
        const char* szKind;
        uint32_t nSubType;
    };
    for (const Case& c : {Case{"BMP ", 6}, Case{"JPEG", 5}, Case{"TEXT", 4}, Case{"ABCD", 0}}) {
        SCOPED_TRACE(c.szKind);
        const Bytes picture = {'p', 'i', 'c'};
        const Bytes frame = WriteVovu({.nKind = 0xF1, .nSubKind = 6, .payload = PicturePayload(c.szKind, picture)});
        const auto frames = ParseInChunks(frame, frame.size());
        ASSERT_EQ(frames.size(), 1u);
        // An unknown picture kind keeps the subtype of data kind 6 (0).
        EXPECT_EQ(frames[0].rec.nFrameSubType, c.nSubType);
        // The sub-header is stripped from the frame data, but the closing "vovu" of the picture
        // payload stays, so the data is 4 bytes longer than the picture itself.
        EXPECT_EQ(frames[0].frameData, Concat({picture, Bytes{'v', 'o', 'v', 'u'}}));
    }
}

TEST(VovuParser, VideoSequenceGapsGiveAFramesLostRecord)
{
    struct Out {
        uint32_t nSeq, nState;
    };
    struct Case {
        std::vector<uint32_t> seqs;
        uint8_t nKind;
        std::vector<Out> out;
    };
    // A record of lost frames carries the number just before the frame that arrived, not the first
    // one missing: 8 after 10 gives a record with 7. A repeated number is no gap, and neither is 0
    // after 0xFFFFFFFF, since the expected number wraps at 32 bits. One record stands for a gap of
    // any length.
    const Case cases[] = {
        {{10, 11, 13}, 0xFD, {{10, 0}, {11, 0}, {12, 7}, {13, 0}}},
        {{5, 5, 6}, 0xFC, {{5, 0}, {5, 0}, {6, 0}}},
        {{0xFFFFFFFF, 0}, 0xFD, {{0xFFFFFFFF, 0}, {0, 0}}},
        {{10, 8, 9}, 0xFD, {{10, 0}, {7, 7}, {8, 0}, {9, 0}}},
        {{1, 5, 9}, 0xF0, {{1, 0}, {5, 0}, {9, 0}}},  // audio numbers are not compared
    };
    for (const Case& c : cases) {
        Bytes stream;
        for (uint32_t s : c.seqs) stream = Concat({stream, WriteVovu({.nKind = c.nKind, .nSeq = s, .payload = {1}})});
        const auto frames = ParseInChunks(stream, stream.size());
        ASSERT_EQ(frames.size(), c.out.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].rec.nSequence, c.out[i].nSeq);
            EXPECT_EQ(frames[i].rec.nFrameState, c.out[i].nState);
            // The lost-frames record counts as video too, so consumers must look at nFrameState
            // before they treat a type 1 record as a picture.
            EXPECT_EQ(frames[i].rec.nFrameType, c.nKind == 0xF0 ? 2u : 1u);
            if (c.out[i].nState == ZSP_STATE_FRAMES_LOST) {
                // Nothing to feed.
                EXPECT_TRUE(frames[i].frameData.empty());
                EXPECT_TRUE(frames[i].streamData.empty());
                EXPECT_EQ(frames[i].rec.nFrameLen, 0u);
                EXPECT_EQ(frames[i].rec.nStreamLen, 0u);
            }
        }
    }
}

TEST(VovuParser, ResynchronisesOverGarbageTrailersAndFalseHeaders)
{
    Bytes falseHeader = Audio(50);
    falseHeader[12] = 0x00;  // claims 16 MiB + ... : rejected before any wait
    falseHeader[14] = 0x00;
    falseHeader[15] = 0x10;
    // With the sum made valid again, the excessive length is the only thing left to reject.
    // Waiting for that many bytes would swallow the good frames behind this header.
    falseHeader[23] = VovuHeaderSum(falseHeader.data());
    const Bytes tail = Audio(4);
    // The frame is 24 + 2 + 8 = 34 bytes long and only 30 are put into the stream, so it ends
    // inside its trailer.
    const Bytes last = Audio(5);
    const Bytes stream = Concat({
        Bytes{'x', 'V', 'O', 'V'},           // garbage with a partial magic
        Bytes(tail.end() - 12, tail.end()),  // the end of a frame: "vovu" first
        Audio(1), Bytes{'V', 'O', 'V', 'U', 1, 2, 3}, Audio(2), Bytes(falseHeader.begin(), falseHeader.begin() + 24),
        Audio(3), Bytes(40, 0xEE), Audio(4),
        Bytes(last.begin(), last.begin() + 30),  // truncated last frame: never handed out
    });
    const auto frames = ParseInChunks(stream, stream.size());
    ASSERT_EQ(frames.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(frames[i].rec.nSequence, i + 1);
}

// ReparseFrame fills a record straight from a complete frame, without input calls or a handle. It
// still shares the key frame memory of the parser object: the codec from the first call describes
// the predicted frame in the second.
TEST(VovuParser, ReparseDescribesAHandedFrame)
{
    CQMAVStream parser(false);
    SFrameRecord rec;
    const Bytes frame = WriteVovu({.nKind = 0xFD, .nSeq = 3, .ext = ExtCodec(12, 50), .payload = {7, 7, 7}});
    ASSERT_EQ(parser.ReparseFrame(frame.data(), frame.size(), rec), ZSP_OK);
    EXPECT_EQ(rec.nEncodeType, uint32_t(ZSP_ENC_H265));
    EXPECT_EQ(rec.nFrameRate, 50u);
    EXPECT_EQ(rec.nFrameLen, 3u);
    // The payload pointer leads into the caller's own bytes, behind 24 bytes of header and 4 of
    // codec field, so the frame must stay alive as long as the record is used.
    EXPECT_EQ(rec.pFrameData, frame.data() + 28);
    const Bytes p = WriteVovu({.nKind = 0xFC, .nSeq = 4, .payload = {1}});
    ASSERT_EQ(parser.ReparseFrame(p.data(), p.size(), rec), ZSP_OK);
    EXPECT_EQ(rec.nEncodeType, uint32_t(ZSP_ENC_H265));  // from the key frame before

    Bytes notVovu = frame;
    notVovu[0] = 'X';
    Bytes extBeyond = frame;
    // Byte 22 is the length of the extension area. A value of 200 points far outside this 39-byte
    // frame and must be refused before any field is read.
    extBeyond[22] = 200;
    // One byte less than a full header.
    EXPECT_EQ(parser.ReparseFrame(frame.data(), 23, rec), ZSP_ERR_REJECTED);
    EXPECT_EQ(parser.ReparseFrame(notVovu.data(), notVovu.size(), rec), ZSP_ERR_REJECTED);
    EXPECT_EQ(parser.ReparseFrame(extBeyond.data(), extBeyond.size(), rec), ZSP_ERR_REJECTED);
}

// Both the key kind and the key length are checked when the key is set, so a bad key fails here
// and not at the first frame. The length must be an AES key size, 16, 24 or 32 bytes, and setting
// a key again on the same handle is allowed.
TEST(VovuParser, OnlyKeyKindOneIsAccepted)
{
    const int h = ZSP_CreateParserEx(0, ZSP_STREAM_VOVU_ENCRYPTED);
    const uint8_t key[32] = {};
    EXPECT_EQ(ZSP_SetDecryptKey(h, 2, key, 16), ZSP_ERR_REJECTED);
    EXPECT_EQ(ZSP_SetDecryptKey(h, ZSP_KEY_AES, key, 15), ZSP_ERR_REJECTED);
    for (uint32_t n : {16u, 24u, 32u}) EXPECT_EQ(ZSP_SetDecryptKey(h, ZSP_KEY_AES, key, n), ZSP_OK) << n;
    ZSP_DestroyParser(h);
}
