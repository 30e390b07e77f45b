// The packaging rules as a download or record file and the application's stream data see them: the
// provider type a vendor code gives, and the vendor names of the header and the frame pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/Packaging.h"
#include "stream/RecordFrameWriter.h"

namespace {

struct Piece {
    int32_t nKind;
    std::string vendor;
    uint32_t nLen;
    bool bBlockCopy;
};

class PieceLog : public IFramePieceSink {
public:
    void Put(int32_t nKind, const uint8_t*, uint32_t nLen, const char* szVendor, bool bBlockCopy) override
    {
        pieces.push_back({nKind, szVendor, nLen, bBlockCopy});
    }
    std::vector<Piece> pieces;
};

ZSP_FRAME VideoFrame(uint16_t nVendor, const std::vector<uint8_t>& data)
{
    ZSP_FRAME f;
    std::memset(&f, 0, sizeof f);
    f.nFrameType = ZSP_FRAME_VIDEO;
    f.nVendor = nVendor;
    f.pFrameData = data.data();
    f.nFrameLen = static_cast<uint32_t>(data.size());
    f.pStreamData = data.data();
    f.nStreamLen = static_cast<uint32_t>(data.size());
    return f;
}

}  // namespace

TEST(StreamPackaging, VendorCodeGivesTheFileProviderTypeAndItsNames)
{
    const struct {
        uint16_t vendor;
        uint32_t kind;
        const char* header;  // vendor name of the header piece
        const char* data;    // of the frame piece
        bool bBlockCopy;     // the header is the received block
    } cases[] = {
        {0, 1, "zentro", "zentro", true},
        {1, 2, "hikvision", "hikvision", false},
        {2, 2, "hikvision", "hikvision", false},
        {3, 3, "h3c", "h3c", true},
        {7, 7, "TS", "TS", true},
        {85, 10, "TS", "TS", true},
    };
    const std::vector<uint8_t> block(100, 0x11);
    for (const auto& c : cases) {
        PieceLog log;
        uint32_t kind = 0;
        ASSERT_TRUE(WriteFramePieces(kind, VideoFrame(c.vendor, block), block.data(), 100, log)) << c.vendor;
        EXPECT_EQ(kind, c.kind) << "vendor " << c.vendor;
        ASSERT_EQ(log.pieces.size(), 2u) << "vendor " << c.vendor;
        EXPECT_EQ(log.pieces[0].nKind, 0);
        EXPECT_EQ(log.pieces[0].vendor, c.header) << "vendor " << c.vendor;
        EXPECT_EQ(log.pieces[0].bBlockCopy, c.bBlockCopy) << "vendor " << c.vendor;
        // A hikvision frame without a header of its own gets the 40-byte template.
        EXPECT_EQ(log.pieces[0].nLen, c.kind == 2 ? kHikHeaderLen : 100u) << "vendor " << c.vendor;
        EXPECT_EQ(log.pieces[1].nKind, 1);
        EXPECT_EQ(log.pieces[1].vendor, c.data) << "vendor " << c.vendor;
    }
}

// Embedded vendor headers go wherever at least one byte follows them, also when exactly one does,
// at the start, in the middle or in a row; one with nothing after it stays, as does data without one.
TEST(StreamPackaging, EmbeddedVendorHeadersGoWhereAByteFollowsThem)
{
    using Bytes = std::vector<uint8_t>;
    const Bytes h(kHikHeaderTemplate, kHikHeaderTemplate + kHikHeaderLen);
    Bytes h2 = h;
    std::memcpy(h2.data(), "4HKH", 4);
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const struct {
        const char* name;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"a header and one byte", cat({h, {0x55}}), {0x55}},
        {"data, a header and one byte", cat({{1, 2}, h, {3}}), {1, 2, 3}},
        {"two headers in a row", cat({h, h2, {7, 8}}), {7, 8}},
        {"a header with nothing after it", cat({{1}, h}), cat({{1}, h})},
        {"a header alone", h, h},
        {"no header", {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        uint32_t nLen = static_cast<uint32_t>(c.in.size());
        Bytes copy;
        const uint8_t* p = StripEmbeddedHikHeaders(c.in.data(), nLen, copy);
        EXPECT_EQ(Bytes(p, p + nLen), c.out) << c.name;
    }
}

// A VOVU frame holds its packet between 32 header and 8 trailer bytes (an empty packet too); a
// shorter one holds none; any other block is the packet itself.
TEST(StreamPackaging, AWrappedFragmentPacketIsUnwrapped)
{
    const struct {
        const char* name;
        uint32_t nLen;
        bool bVovu;
        bool bOk;
        uint32_t nOffset;
        uint32_t nPacketLen;
    } cases[] = {
        {"unwrapped", 20, false, true, 0, 20},
        {"wrapped", 43, true, true, 32, 3},
        {"wrapped, empty", 40, true, true, 32, 0},
        {"wrapped, too short", 39, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> block(c.nLen, 0x11);
        if (c.bVovu) std::memcpy(block.data(), "VOVU", 4);
        const uint8_t* pPacket = nullptr;
        uint32_t nPacketLen = 0;
        ASSERT_EQ(UnwrapFragmentPacket(block.data(), c.nLen, pPacket, nPacketLen), c.bOk) << c.name;
        if (!c.bOk) continue;
        EXPECT_EQ(pPacket, block.data() + c.nOffset) << c.name;
        EXPECT_EQ(nPacketLen, c.nPacketLen) << c.name;
    }
}
