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
