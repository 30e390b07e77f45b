// The group-of-pictures keeper on frame records as the stream parser makes them: it keeps the
// stream from the latest key picture to the end of the input, finds frames behind skipped junk,
// and lets a group go that outgrows its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stream/GopKeeper.h"
#include "ZStreamParser.h"

namespace {

// A frame of the stream: distinct bytes, so that a frame found in the wrong place would show.
std::vector<uint8_t> FrameBytes(uint32_t nNumber, size_t nLen)
{
    std::vector<uint8_t> v(nLen);
    for (size_t i = 0; i < nLen; ++i) v[i] = static_cast<uint8_t>((nNumber * 131 + i * 7 + i / 251) & 0xFF);
    std::memcpy(v.data(), &nNumber, sizeof nNumber);
    return v;
}

ZSP_FRAME Record(const std::vector<uint8_t>& stream, bool bVideo, bool bKey)
{
    ZSP_FRAME f{};
    f.nFrameType = bVideo ? ZSP_FRAME_VIDEO : ZSP_FRAME_AUDIO;
    f.nFrameSubType = bKey ? ZSP_VIDEO_I : ZSP_VIDEO_P;
    f.pStreamData = stream.data();
    f.nStreamLen = static_cast<uint32_t>(stream.size());
    return f;
}

std::vector<uint8_t> Kept(const CGopKeeper& k)
{
    return std::vector<uint8_t>(k.Data(), k.Data() + k.Size());
}

TEST(GopKeeper, KeepsFromTheLatestKeyPictureToTheEndOfTheInput)
{
    CGopKeeper k;
    const auto p0 = FrameBytes(0, 300), key1 = FrameBytes(1, 900), p2 = FrameBytes(2, 200), junk = FrameBytes(99, 50),
               p3 = FrameBytes(3, 400);
    // Before any key picture: everything from the start.
    k.OnInput(p0.data(), static_cast<uint32_t>(p0.size()), true);
    k.OnFrame(Record(p0, true, false));
    EXPECT_FALSE(k.StartsAtKeyPicture());
    EXPECT_EQ(Kept(k), p0);
    // The key picture arrives in two blocks, the second with the start of the next frame.
    std::vector<uint8_t> stream = key1;
    stream.insert(stream.end(), p2.begin(), p2.end());
    k.OnInput(stream.data(), 500, true);
    k.OnInput(stream.data() + 500, 500, true);
    k.OnFrame(Record(key1, true, true));
    EXPECT_TRUE(k.StartsAtKeyPicture());
    EXPECT_EQ(Kept(k), std::vector<uint8_t>(stream.begin(), stream.begin() + 1000)) << "the pending start included";
    // Junk the parser skipped lies between two frames; the frame after it is found all the same.
    std::vector<uint8_t> rest(stream.begin() + 1000, stream.end());
    rest.insert(rest.end(), junk.begin(), junk.end());
    rest.insert(rest.end(), p3.begin(), p3.end());
    k.OnInput(rest.data(), static_cast<uint32_t>(rest.size()), true);
    k.OnFrame(Record(p2, true, false));
    k.OnFrame(Record(p3, true, false));
    stream.insert(stream.end(), junk.begin(), junk.end());
    stream.insert(stream.end(), p3.begin(), p3.end());
    EXPECT_EQ(Kept(k), stream);
    // The next key picture behind junk starts the group anew.
    const auto key4 = FrameBytes(4, 700);
    std::vector<uint8_t> next = junk;
    next.insert(next.end(), key4.begin(), key4.end());
    k.OnInput(next.data(), static_cast<uint32_t>(next.size()), true);
    k.OnFrame(Record(key4, true, true));
    EXPECT_EQ(Kept(k), key4);
    // A block the parser refused breaks the stream: nothing kept continues into the next one.
    k.OnInput(p0.data(), static_cast<uint32_t>(p0.size()), false);
    EXPECT_EQ(k.Size(), 0u);
    EXPECT_FALSE(k.StartsAtKeyPicture());
}

// The RTSP packaging: what is kept from a later key picture on begins with the description
// record, so a parser (a converter recording started there) recognises it and finds the pictures.
TEST(GopKeeper, TheRtspPackagingKeepsItsDescriptionRecordInFront)
{
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    const std::string head = std::string("$\xFF") + '\0' + char(sdp.size()) + sdp;
    std::vector<uint8_t> stream(head.begin(), head.end());
    // Key, P, key, P pictures: one packet each (an IDR or a P slice unit, the marker bit set).
    for (uint8_t n = 0; n < 4; ++n) {
        const uint8_t unit = n % 2 ? 0x41 : 0x65;
        const uint8_t packet[20] = {'$', 0, 0, 16, 0x80, 0x80 | 96, 0,    n, 0, 0, 0x0E, uint8_t(0x10 * n),
                                    0,   0, 0, 1,  unit, 0x88,      0x84, n};
        stream.insert(stream.end(), packet, packet + sizeof packet);
    }
    CGopKeeper k;
    const int h = ZSP_CreateParser(0x100000);
    for (size_t at = 0; at < stream.size(); at += 7) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(7, stream.size() - at));
        ASSERT_EQ(ZSP_InputData(h, stream.data() + at, n), 0);
        k.OnInput(stream.data() + at, n, true);
        ZSP_FRAME f;
        while (ZSP_GetFrame(h, &f) == 0) k.OnFrame(f);
    }
    ZSP_DestroyParser(h);
    ASSERT_TRUE(k.StartsAtKeyPicture());
    std::vector<uint8_t> want(head.begin(), head.end());
    want.insert(want.end(), stream.end() - 40, stream.end());
    EXPECT_EQ(Kept(k), want);
    // A parser given the kept bytes sees the key picture and the P picture after it.
    const int h2 = ZSP_CreateParser(0x100000);
    ASSERT_EQ(ZSP_InputData(h2, k.Data(), static_cast<uint32_t>(k.Size())), 0);
    ZSP_FRAME f;
    std::vector<uint32_t> kinds;
    while (ZSP_GetFrame(h2, &f) == 0) kinds.push_back(f.nFrameSubType);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{ZSP_VIDEO_I, ZSP_VIDEO_P}));
    ZSP_DestroyParser(h2);
}

TEST(GopKeeper, AGroupLongerThanTheBoundIsLetGo)
{
    CGopKeeper k;
    const auto key = FrameBytes(0, 60000);
    k.OnInput(key.data(), static_cast<uint32_t>(key.size()), true);
    k.OnFrame(Record(key, true, true));
    size_t nMax = 0;
    for (uint32_t i = 1; i <= 100; ++i) {
        const auto p = FrameBytes(i, 65536);
        k.OnInput(p.data(), static_cast<uint32_t>(p.size()), true);
        k.OnFrame(Record(p, true, false));
        nMax = std::max(nMax, k.Size());
    }
    EXPECT_LE(nMax, CGopKeeper::kMaxBytes);
    EXPECT_FALSE(k.StartsAtKeyPicture()) << "the key picture was let go with its group";
    const auto key2 = FrameBytes(200, 1000);
    k.OnInput(key2.data(), static_cast<uint32_t>(key2.size()), true);
    k.OnFrame(Record(key2, true, true));
    EXPECT_TRUE(k.StartsAtKeyPicture());
    EXPECT_EQ(Kept(k), key2);
    // A single block beyond the bound is not kept at all.
    std::vector<uint8_t> huge(CGopKeeper::kMaxBytes + 1, 0x11);
    k.OnInput(huge.data(), static_cast<uint32_t>(huge.size()), true);
    EXPECT_LE(k.Size(), CGopKeeper::kMaxBytes);
}

}  // namespace
