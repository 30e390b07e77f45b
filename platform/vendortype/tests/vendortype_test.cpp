// The vendor type of files made from the emulator's record files in every packaging, of the same
// bytes with the vendor header taken away or reduced to their video, and of bytes no parser knows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SimTestUtil.h"
#include "VortaVendorType.h"
#include "ZStreamParser.h"

namespace {

using simtest::Collector;

// Turns recorded streams into files and checks the vendor type and format reported for their
// content. The fixture plays a record file into memory, writes byte strings to the test's
// temporary folder and remembers each path, so that teardown can remove them before the base class
// tears down. The elementary streams are cut from recorded ones with the stream parser itself.
class VendorTypeTest : public simtest::SimTest {
protected:
    std::vector<uint8_t> RecordBytes(const char* camera, int32_t index)
    {
        Collector c;
        PlayRecordFile(RecordReq(camera, index, 0, 0), c);
        return c.Bytes();
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = ::testing::TempDir() + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        m_files.push_back(path);
        return path;
    }
    void TearDown() override
    {
        for (const auto& p : m_files) std::remove(p.c_str());
        SimTest::TearDown();
    }
    std::vector<std::string> m_files;
};

// The video access units of a stream, back to back: a raw elementary stream.
std::vector<uint8_t> VideoOnly(const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> out;
    const int h = ZSP_CreateParser(0x100000);
    EXPECT_GT(h, 0);
    EXPECT_EQ(ZSP_InputData(h, stream.data(), static_cast<uint32_t>(stream.size())), 0);
    // The parser may hold back the last frame to wait for more data; without the flush the loop
    // could miss it.
    ZSP_Flush(h);
    ZSP_FRAME fr;
    while (ZSP_GetFrame(h, &fr) == 0) {
        if (fr.nFrameType != ZSP_FRAME_VIDEO || fr.pFrameData == nullptr) continue;
        // nFrameLen counts the header too: with a header of 24 and a frame of 100, 76 bytes are
        // appended.
        out.insert(out.end(), fr.pFrameData + fr.nHeaderLen, fr.pFrameData + fr.nFrameLen);
    }
    ZSP_DestroyParser(h);
    return out;
}

TEST_F(VendorTypeTest, RecognisesEachFormatFromItsContent)
{
    const std::vector<uint8_t> vovu = RecordBytes("vovu", 7);
    const std::vector<uint8_t> ps = RecordBytes("ps", 1);
    const std::vector<uint8_t> ts = RecordBytes("ts", 1);
    const std::vector<uint8_t> hevc = RecordBytes("hevc", 1);
    // Stops the test early, because the iterators at 4 and 40 below need that many bytes.
    ASSERT_GT(ps.size(), 40u);
    ASSERT_EQ(std::string(ps.begin(), ps.begin() + 4), "IMKH");
    const std::vector<uint8_t> plainPs(ps.begin() + 40, ps.end());
    struct Case {
        const char* name;  // the file names say nothing true about their content
        std::vector<uint8_t> bytes;
        uint32_t vendor, format;
    } cases[] = {
        {"a.ts", vovu, VVT_VENDOR_OWN, VVT_FORMAT_VOVU},
        {"b.mp4", ps, VVT_VENDOR_IMKH, VVT_FORMAT_PS},
        {"c.dav", plainPs, VVT_NONE, VVT_FORMAT_PS},
        {"d.ps", ts, VVT_NONE, VVT_FORMAT_TS},
        {"e.h265", VideoOnly(ts), VVT_NONE, VVT_FORMAT_H264},
        {"f.h264", VideoOnly(hevc), VVT_NONE, VVT_FORMAT_H265},
        {"g.vovu", std::vector<uint8_t>(300000, 0x5A), VVT_NONE, VVT_NONE},
        {"h.empty", {}, VVT_NONE, VVT_NONE},
    };
    // The 300000-byte case takes five reads of 65536 bytes unless the parser refuses it sooner;
    // the empty file goes straight to the flush.
    for (const Case& c : cases) {
        // 0 differs from VVT_NONE, so a case expecting VVT_NONE also proves that the call wrote
        // its outputs.
        uint32_t vendor = 0, format = 0;
        EXPECT_EQ(VVT_GetFileVendorType(Write(c.name, c.bytes).c_str(), &vendor, &format), VVT_OK) << c.name;
        EXPECT_EQ(vendor, c.vendor) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
    }
}

TEST(VendorType, RefusesMissingFilesAndArguments)
{
    uint32_t vendor = 0, format = 0;
    EXPECT_EQ(VVT_GetFileVendorType("/nonexistent/dir/file.dav", &vendor, &format), VVT_E_READ);
    EXPECT_EQ(vendor, VVT_NONE);
    EXPECT_EQ(format, VVT_NONE);
    EXPECT_EQ(VVT_GetFileVendorType(nullptr, &vendor, &format), VVT_E_NULL_ARG);
    // The arguments are checked before the file is opened, so "x" need not exist.
    EXPECT_EQ(VVT_GetFileVendorType("x", nullptr, &format), VVT_E_NULL_ARG);
    EXPECT_EQ(VVT_GetFileVendorType("x", &vendor, nullptr), VVT_E_NULL_ARG);
}

}  // namespace
