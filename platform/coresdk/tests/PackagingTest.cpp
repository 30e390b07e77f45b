// The packagings' structure: program stream header (by the camera's make), packs and stream map;
// transport stream tables and continuity counters.

#include <map>
#include <string>

extern "C" {
#include <libavutil/crc.h>
}

#include "SimTestUtil.h"

using namespace simtest;

namespace {

class PackagingTest : public SimTest {};

// Program stream: the "IMKH" header, packs, a stream map with a valid CRC naming H.264 and u-law.
TEST_F(PackagingTest, ProgramStreamCarriesTheHeaderAndAStreamMap)
{
    const auto b = DownloadRecord("ps", 1);
    ASSERT_GT(b.size(), 100u);
    EXPECT_EQ(0, std::memcmp(b.data(), "IMKH", 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 40, "\x00\x00\x01\xBA", 4));
    std::map<uint8_t, int> ids;
    bool mapSeen = false;
    for (size_t i = 40; i + 6 <= b.size();) {
        ASSERT_EQ(0, std::memcmp(b.data() + i, "\x00\x00\x01", 3)) << i;
        const uint8_t id = b[i + 3];
        ++ids[id];
        if (id == 0xBA) {
            i += 14;
            continue;
        }
        const size_t len = (b[i + 4] << 8) | b[i + 5];
        if (id == 0xBC) {
            const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0xFFFFFFFFu, b.data() + i, 6 + len);
            EXPECT_EQ(0u, crc);  // the CRC over a section with its CRC is 0
            EXPECT_EQ(0x1B, b[i + 12]);
            EXPECT_EQ(0xE0, b[i + 13]);
            EXPECT_EQ(0x91, b[i + 16]);
            EXPECT_EQ(0xC0, b[i + 17]);
            mapSeen = true;
        }
        i += 6 + len;
    }
    EXPECT_TRUE(mapSeen);
    EXPECT_EQ(3, ids[0xBC]);  // before each key picture
    EXPECT_EQ(3, ids[0xBB]);
    EXPECT_EQ(75, ids[0xC0]);
    EXPECT_GE(ids[0xE0], 75);
}

std::vector<size_t> Find(const std::vector<uint8_t>& b, const char* what)
{
    std::vector<size_t> at;
    const size_t n = std::strlen(what);
    for (size_t i = 0; i + n <= b.size(); ++i)
        if (std::memcmp(b.data() + i, what, n) == 0) at.push_back(i);
    return at;
}

// Live program streams of hikvision make open with their 40-byte "IMKH" header and send it again
// before every key picture and when the stream comes back after a silence; a camera of another make
// sends bare packs, live and in its record files.
TEST_F(PackagingTest, ProgramStreamHeaderFollowsTheCamerasMake)
{
    std::string cfg = kConfig;
    const std::string cameras = "\"cameras\": [";
    cfg.insert(cfg.find(cameras) + cameras.size(),
               R"({"id": "psplain", "device": "d1", "profile": "h264u", "packaging": "ps", "make": "zentro",
                   "records": [{"index": 1, "begin": 1700000000, "seconds": 2}]},)");
    ASSERT_EQ(VORTA_OK, VSIM_LoadConfigText(cfg.c_str()));
    ASSERT_EQ(VORTA_OK, VORTA_Login("127.0.0.1", 9000, "admin", "s3cret-pw", &m_handle));
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    for (const char* camera : {"ps", "psplain"}) {
        const bool bHik = std::strcmp(camera, "ps") == 0;
        const auto rec = DownloadRecord(camera, 1);
        ASSERT_GT(rec.size(), 40u);
        EXPECT_EQ(0, std::memcmp(rec.data(), bHik ? "IMKH" : "\x00\x00\x01\xBA", 4)) << camera;

        Collector c;
        int32_t seq = 0;
        StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
        VORTA_REALSTREAM_REQ req = LiveReq(camera);
        ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
        VSIM_AdvanceClock(1000);  // pictures 0 to 25, key pictures 0 and 25
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
        ASSERT_EQ(VORTA_OK, VSIM_StallStream(m_handle, seq, 1));
        VSIM_AdvanceClock(200);
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
        ASSERT_EQ(VORTA_OK, VSIM_StallStream(m_handle, seq, 0));
        VSIM_AdvanceClock(40);  // back with picture 31, not a key picture
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
        EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
        const auto b = c.Bytes();
        const auto headers = Find(b, "IMKH");
        if (!bHik) {
            EXPECT_TRUE(headers.empty()) << camera;
            EXPECT_EQ(0, std::memcmp(b.data(), "\x00\x00\x01\xBA", 4));
            continue;
        }
        ASSERT_EQ(3u, headers.size());
        EXPECT_EQ(0u, headers[0]);
        for (size_t k = 0; k < headers.size(); ++k) {
            const size_t at = headers[k];
            ASSERT_LE(at + 58, b.size());
            // The same header every time (the record file's too), then a pack; a key picture's pack
            // carries the system header.
            EXPECT_EQ(0, std::memcmp(b.data() + at, rec.data(), 40)) << k;
            EXPECT_EQ(0, std::memcmp(b.data() + at + 40, "\x00\x00\x01\xBA", 4)) << k;
            EXPECT_EQ(k < 2, std::memcmp(b.data() + at + 54, "\x00\x00\x01\xBB", 4) == 0) << k;
        }
    }
}

TEST_F(PackagingTest, TransportStreamHasTablesAndContinuousCounters)
{
    const auto b = DownloadRecord("ts", 1);
    ASSERT_EQ(0u, b.size() % 188);
    std::map<int, int> cc;
    int pmts = 0, pcrs = 0;
    for (size_t i = 0; i < b.size(); i += 188) {
        const uint8_t* p = b.data() + i;
        ASSERT_EQ(0x47, p[0]) << i;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (pid == 0x1FFF) continue;
        const int counter = p[3] & 0x0F;
        if (cc.count(pid)) {
            EXPECT_EQ((cc[pid] + 1) & 0x0F, counter) << "pid " << pid;
        }
        cc[pid] = counter;
        const bool af = p[3] & 0x20;
        if (af && p[4] > 0 && (p[5] & 0x10)) ++pcrs;
        if (pid == 0x1000) {
            ++pmts;
            const size_t len = ((p[6] & 0x0F) << 8) | p[7];
            EXPECT_EQ(0u, av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0xFFFFFFFFu, p + 5, 3 + len));
            EXPECT_EQ(0x1B, p[17]);
            EXPECT_EQ(0x90, p[22]);
        }
    }
    EXPECT_EQ(3, pmts);
    EXPECT_EQ(75, pcrs);
    EXPECT_EQ(4u, cc.size());  // PAT, PMT, video, audio
}

}  // namespace
