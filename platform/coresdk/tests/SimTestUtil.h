// Helpers shared by the core SDK tests: a small platform, a block collector, frame splitting.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Vorta_Core.h"
#include "Vorta_Sim.h"

namespace simtest {

// Where tests start the manual clock: ms since 1970.
inline constexpr int64_t kT0 = 1750000000000;

// Small clips so the suite encodes little (the clip cache keeps them across runs).
inline const char* kConfig = R"json({
  "platform": {"address": "127.0.0.1", "port": 9000, "threads": 3, "openLatencyMs": 0},
  "users": [{"name": "admin", "password": "s3cret-pw"}],
  "profiles": {
    "h264": {"codec": "h264", "width": 176, "height": 144, "fps": 25, "bitrate": 300000, "gop": 25, "seconds": 2},
    "h264a": {"codec": "h264", "width": 176, "height": 144, "fps": 25, "bitrate": 300000, "gop": 25, "seconds": 2, "audio": "alaw"},
    "h264u": {"codec": "h264", "width": 176, "height": 144, "fps": 25, "bitrate": 300000, "gop": 25, "seconds": 2, "audio": "ulaw"},
    "h265": {"codec": "h265", "width": 176, "height": 144, "fps": 25, "bitrate": 300000, "gop": 25, "seconds": 2},
    "tiny": {"codec": "h264", "width": 128, "height": 96, "fps": 25, "bitrate": 100000, "gop": 25, "seconds": 1}
  },
  "devices": [
    {"id": "d1", "type": 1}, {"id": "d18", "type": 18}, {"id": "d21", "type": 21}, {"id": "d25", "type": 25}
  ],
  "cameras": [
    {"id": "vovu", "device": "d1", "profile": "h264a", "subProfile": "tiny", "packaging": "vovu", "ptz": {"result": 0, "delayMs": 5},
     "records": [{"index": 7, "begin": 1700000000, "seconds": 3}, {"index": 8, "begin": 1700000010, "seconds": 2, "source": 2}]},
    {"id": "hevc", "device": "d1", "profile": "h265", "packaging": "vovu",
     "records": [{"index": 1, "begin": 1700000000, "seconds": 2}]},
    {"id": "ps", "device": "d1", "profile": "h264u", "packaging": "ps", "ptz": {"result": 1000012, "delayMs": 200},
     "records": [{"index": 1, "begin": 1700000000, "seconds": 3}]},
    {"id": "ts", "device": "d1", "profile": "h264a", "packaging": "ts",
     "records": [{"index": 1, "begin": 1700000000, "seconds": 3}]},
    {"id": "frag", "device": "d18", "profile": "h264",
     "records": [{"index": 1, "begin": 1700000000, "seconds": 2}]},
    {"id": "talk21", "device": "d21", "profile": "h264a", "talk": true},
    {"id": "talk25", "device": "d25", "profile": "h264u", "packaging": "ps", "talk": true},
    {"id": "off", "device": "d1", "profile": "h264", "online": false}
  ]
})json";

// Collects what a stream's callback receives.
struct Collector {
    // Guards the fields below. The stream calls back while the test waits or reads, so a test that
    // looks at them with the stream still open takes this lock first or goes through Bytes().
    std::mutex mutex;
    std::condition_variable cv;
    // Keeps the callback boundaries that the flat copy in bytes loses, for tests that check block
    // sizes or one packet per callback. End blocks are not stored here.
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> bytes;
    int endBlocks = 0;
    int mediaType = -1;
    // Set when anything arrives after an end block, a second end block included. It stays set, so
    // a test can check it once at the close.
    bool afterEnd = false;

    // Static so that it fits the SDK's plain function pointer; pUser must point to the Collector
    // and outlive the stream. A block of length 0 is the end mark and is counted instead of
    // stored. The media type of the latest call wins.
    static int32_t Callback(int32_t, int32_t, int32_t nMediaType, void*, int32_t, const uint8_t* pData, int32_t nLen,
                            void* pUser)
    {
        auto* c = static_cast<Collector*>(pUser);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->mediaType = nMediaType;
        if (c->endBlocks) c->afterEnd = true;
        if (nLen == 0)
            ++c->endBlocks;
        else {
            c->blocks.emplace_back(pData, pData + nLen);
            c->bytes.insert(c->bytes.end(), pData, pData + nLen);
        }
        c->cv.notify_all();
        return 0;
    }
    // Returns false if no end block came within ms. The predicate is checked before sleeping, so
    // an end that arrived earlier returns at once.
    bool WaitEnd(int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return endBlocks > 0; });
    }
    // Returns a copy, so the caller can parse it without the lock while callbacks go on adding.
    std::vector<uint8_t> Bytes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes;
    }
};

// Closes a stream when the scope ends, before the collector it feeds goes (declare it after the
// collector): a callback may still be finishing when the test has seen what it waited for.
struct StreamCloser {
    int32_t handle;
    // A reference, because the closer is built before the open call fills in the number. 0 means
    // there is nothing to close, which covers a failed open that left it at 0 and a test that
    // reset it.
    int32_t& seq;
    int32_t (*close)(int32_t, int32_t, int32_t);
    ~StreamCloser()
    {
        // The result is ignored, so a test may close the stream itself and let this second close
        // be refused.
        if (seq) close(handle, seq, 1000);
    }
};

// One frame on the wire is a 24-byte header, the extension, the payload and an 8-byte trailer. The
// time field is a packed local date with the seconds in the low 6 bits and the years since 2000 in
// the top 6; ts is the low 16 bits of the time in ms.
struct VovuFrame {
    uint8_t kind;
    uint32_t seq;
    uint32_t time;
    uint16_t ts;
    std::vector<uint8_t> ext;
    std::vector<uint8_t> payload;
};

inline uint32_t LE32(const uint8_t* p)
{
    // The top byte is cast first because a value of 0x80 or more, shifted by 24 as an int, would
    // run into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Splits a VOVU byte stream, checking every header sum and trailer; fails the test otherwise.
inline std::vector<VovuFrame> SplitVovu(const std::vector<uint8_t>& b)
{
    std::vector<VovuFrame> out;
    size_t i = 0;
    // 32 bytes is the smallest frame: 24 of header plus 8 of trailer, with no extension or
    // payload.
    while (i + 32 <= b.size()) {
        EXPECT_EQ(0, std::memcmp(b.data() + i, "VOVU", 4)) << "at " << i;
        // EXPECT does not leave the function, so the loop has to stop itself here; without the
        // header there is no length to step by.
        if (std::memcmp(b.data() + i, "VOVU", 4) != 0) break;
        const uint32_t len = LE32(b.data() + i + 12);
        uint8_t sum = 0;
        // The sum covers bytes 0 to 22 modulo 256 and is stored in byte 23, directly behind the
        // extension length.
        for (int k = 0; k < 23; ++k) sum = static_cast<uint8_t>(sum + b[i + k]);
        EXPECT_EQ(sum, b[i + 23]);
        EXPECT_LE(i + len, b.size());
        // Stops before the trailer and payload reads below, which would run past the buffer for a
        // cut frame.
        if (i + len > b.size()) break;
        EXPECT_EQ(0, std::memcmp(b.data() + i + len - 8, "vovu", 4));
        EXPECT_EQ(len, LE32(b.data() + i + len - 4));
        VovuFrame f;
        f.kind = b[i + 4];
        f.seq = LE32(b.data() + i + 8);
        f.time = LE32(b.data() + i + 16);
        f.ts = static_cast<uint16_t>(b[i + 20] | (b[i + 21] << 8));
        const uint8_t ext = b[i + 22];
        f.ext.assign(b.begin() + static_cast<long>(i) + 24, b.begin() + static_cast<long>(i) + 24 + ext);
        f.payload.assign(b.begin() + static_cast<long>(i) + 24 + ext, b.begin() + static_cast<long>(i + len) - 8);
        out.push_back(std::move(f));
        i += len;
    }
    // Fails on a break above and on a tail shorter than 32 bytes, so callers must pass whole
    // frames. An empty stream passes and gives an empty list.
    EXPECT_EQ(i, b.size());
    return out;
}

// Fixture that gives each test a freshly loaded configuration and a logged-in handle on the system
// clock. Tests that need exact timing switch to the manual clock themselves.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(VORTA_OK, VSIM_UseSystemClock());
        // Loaded before the login, since the user and the port used there come from this text.
        ASSERT_EQ(VORTA_OK, VSIM_LoadConfigText(kConfig));
        ASSERT_EQ(VORTA_OK, VSIM_SetBlockSize(8192, 65536));
        ASSERT_EQ(VORTA_OK, VORTA_Init());
        ASSERT_EQ(VORTA_OK, VORTA_Login("127.0.0.1", 9000, "admin", "s3cret-pw", &m_handle));
    }
    void TearDown() override
    {
        VORTA_Cleanup();
        // Undoes a manual clock set by the test, so it does not carry over to later ones.
        VSIM_UseSystemClock();
    }

    VORTA_RECORDSTREAM_REQ RecordReq(const char* camera, int32_t source, uint64_t start, uint64_t end)
    {
        // Zeroed first, so that strncpy over one byte less than the field leaves a terminator.
        // When opening by file, source carries the record index and both times are 0; by time,
        // they are seconds since 1970.
        VORTA_RECORDSTREAM_REQ r{};
        std::strncpy(r.szCameraId, camera, sizeof r.szCameraId - 1);
        r.nSource = source;
        r.nStartTime = start;
        r.nEndTime = end;
        return r;
    }
    // Plays a record stream by file to its end block into c, then closes it.
    void PlayRecordFile(VORTA_RECORDSTREAM_REQ req, Collector& c)
    {
        int32_t seq = 0;
        StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
        ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &Collector::Callback, &c, 10000));
        EXPECT_TRUE(c.WaitEnd());
        EXPECT_EQ(VORTA_OK, VORTA_CloseRecordStreamBySeq(m_handle, seq, 1000));
        // Already closed above, so the closer has nothing left to do.
        seq = 0;
    }
    // Downloads a whole record file and returns its bytes; the size the index gives in sizeKB.
    std::vector<uint8_t> DownloadRecord(const char* camera, int32_t index, uint32_t* sizeKB = nullptr)
    {
        VORTA_RECORD_QUERY q{};
        std::strcpy(q.szCameraId, camera);
        // The window from 1 to 2000000000 takes in the configured records, which start at
        // 1700000000 or shortly after.
        q.nStartTime = 1;
        q.nEndTime = 2000000000;
        int32_t count = 0;
        EXPECT_EQ(VORTA_OK, VORTA_QueryRecord(m_handle, &q, &count, 1000));
        // The query gives the count, which sizes the array that the second call fills.
        std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(count));
        VORTA_RECORD_RESULT res{};
        std::strcpy(res.szCameraId, camera);
        res.nCapacity = count;
        res.pFiles = files.data();
        EXPECT_EQ(VORTA_OK, VORTA_GetRecordInfo(m_handle, &res));
        for (const auto& f : files)
            if (f.nIndex == index && sizeKB) *sizeKB = f.nSizeKB;
        // EXPECT is used in this method because ASSERT needs a function that returns void. After a
        // failed step it goes on and may return an empty vector.
        Collector c;
        VORTA_RECORDSTREAM_REQ req = RecordReq(camera, index, 0, 0);
        req.nFlag = 1;
        req.nMode = 2;
        PlayRecordFile(req, c);
        EXPECT_EQ(1, c.endBlocks);
        EXPECT_FALSE(c.afterEnd);
        EXPECT_EQ(VORTA_MEDIA_RECORD, c.mediaType);
        return c.Bytes();
    }
    VORTA_REALSTREAM_REQ LiveReq(const char* camera)
    {
        VORTA_REALSTREAM_REQ r{};
        std::strncpy(r.szCameraId, camera, sizeof r.szCameraId - 1);
        // Type 1 is the main stream, and media type 1 is delivered as live without sound. Tests
        // that want another choice overwrite these fields.
        r.nStreamType = 1;
        r.nMediaType = 1;
        r.nTransport = 1;
        return r;
    }

    // Filled by the login in SetUp; a test that loads another configuration logs in again and
    // overwrites it.
    int32_t m_handle = 0;
};

}  // namespace simtest
