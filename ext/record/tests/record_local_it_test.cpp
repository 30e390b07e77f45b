// Local recording on the embedded platform (converter recordings, the player's AVI, record by
// camera), downloads with an output format, the file cut by picture numbers, and the bad-input
// answers of every download and recording export.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/EmulatorSession.h"
#include "tests/support/ExtTestSupport.h"
#include "record/tests/PatternReader.h"
#include "ProbeFile.h"
#include "record/tests/RecordTestPlatform.h"
#include "record/RecordService.h"
#include "VortaConverter.h"
#include "ZStreamParser.h"

namespace {

class LocalRecordIT : public RecordPlatformTest {
protected:
    void SetUp() override
    {
        RecordPlatformTest::SetUp();
        VSIM_UseManualClock(static_cast<int64_t>(kRecBegin) * 1000);
    }
    void TearDown() override
    {
        VSIM_UseSystemClock();
        RecordPlatformTest::TearDown();
    }
    // Moves the platform's clock in picture steps and waits until the stream delivered what is due.
    static void Play(int32_t seq, int64_t ms)
    {
        for (int64_t t = 0; t < ms; t += 40) {
            VSIM_AdvanceClock(40);
            VSIM_WaitStreamIdle(s_h, seq, 2000);
        }
    }
    static uint64_t Pictures(int32_t seq)
    {
        VSIM_STREAM_STATS st{};
        VSIM_GetStreamStats(s_h, seq, &st);
        return st.nFrames;
    }
    // The key picture of the group the latest of nDelivered pictures belongs to (one every 25).
    static uint64_t LatestKey(uint64_t nDelivered) { return nDelivered == 0 ? 0 : (nDelivered - 1) / 25 * 25; }
    // Downloads a whole record file and waits for its end block.
    int32_t Download(const char* szCameraId, int32_t nIndex, const std::string& path, int32_t nFormat = -1)
    {
        const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, szCameraId, nIndex);
        int32_t seq = 0;
        const int r = nFormat < 0 ? VORTA_DownloadRecordByFile(s_h, &seq, szCameraId, &entry, path.c_str())
                                  : VORTA_DownloadRecordByFileEx(s_h, &seq, szCameraId, &entry, path.c_str(),
                                                                 static_cast<uint32_t>(nFormat));
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(WaitStreamEnded(s_h, seq));
        return seq;
    }
};

TEST_F(LocalRecordIT, ConverterRecordingOfALiveStreamHoldsEveryPictureDelivered)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rec-vovu");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    const std::string flv = m_dir.File("live.flv");
    ASSERT_EQ(VORTA_StartRecordToFLV(s_h, seq, flv.c_str()), 0);
    Play(seq, 4000);
    EXPECT_EQ(VORTA_StopRecordEx(s_h, seq), 0);
    const uint64_t pictures = Pictures(seq);
    // The stop finishes the file while the stream goes on.
    const ProbedFile f = ProbeFile(flv);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->codec, "h264");
    EXPECT_EQ(f.Find("video")->frames, static_cast<long>(pictures));
    ASSERT_NE(f.Find("audio"), nullptr);
    EXPECT_EQ(f.Find("audio")->codec, "pcm_alaw");
    EXPECT_NEAR(f.duration, static_cast<double>(pictures) / 25, 0.2);
    // A new recording of the stream finishes the one before: it holds every picture from the key
    // picture before its start (the camera sends one every 25) to the change, its last fragment
    // included.
    const std::string first = m_dir.File("first.mp4"), second = m_dir.File("second.mp4");
    const uint64_t atStart = Pictures(seq);
    ASSERT_EQ(VORTA_StartRecordEx(s_h, seq, first.c_str(), VCONV_FORMAT_MP4), 0);
    Play(seq, 2000);
    ASSERT_EQ(VORTA_StartRecordEx(s_h, seq, second.c_str(), VCONV_FORMAT_MP4), 0);
    const uint64_t firstKey = LatestKey(atStart);
    const ProbedFile f1 = ProbeFile(first);
    ASSERT_TRUE(f1.ok);
    ASSERT_NE(f1.Find("video"), nullptr);
    EXPECT_EQ(f1.Find("video")->frames, static_cast<long>(Pictures(seq) - firstKey));
    // MP4 has no place for the camera's A-law sound as it came: it is there as AAC.
    ASSERT_NE(f1.Find("audio"), nullptr);
    EXPECT_EQ(f1.Find("audio")->codec, "aac");
    EXPECT_NEAR(f1.Find("audio")->last, f1.Find("video")->last, 0.2);
    // And the stop finishes an MP4 file the same way, while the stream goes on.
    const uint64_t secondKey = LatestKey(Pictures(seq));
    Play(seq, 2000);
    EXPECT_EQ(VORTA_StopRecordEx(s_h, seq), 0);
    const ProbedFile f2 = ProbeFile(second);
    ASSERT_TRUE(f2.ok);
    ASSERT_NE(f2.Find("video"), nullptr);
    EXPECT_EQ(f2.Find("video")->frames, static_cast<long>(Pictures(seq) - secondKey));
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
}

// A recording holds the time asked for: it begins with the key picture of the group the stream is
// in when it starts, so that two seconds recorded from the middle of a group are at least two
// seconds of file, from that key picture on without a gap.
TEST_F(LocalRecordIT, AConverterRecordingBeginsWithTheKeyPictureBeforeItsStart)
{
    struct Run {
        const char* camera;
        uint32_t format;
        std::string file;
    };
    for (const Run& r : {Run{"rec-vovu", VCONV_FORMAT_TS, m_dir.File("pre.ts")},
                         Run{"rec-vovu", VCONV_FORMAT_MP4, m_dir.File("pre.mp4")},
                         Run{"rec-ts", VCONV_FORMAT_MP4, m_dir.File("pre-ts.mp4")},
                         Run{"rec-ps", VCONV_FORMAT_MKV, m_dir.File("pre-ps.mkv")}}) {
        SCOPED_TRACE(r.file);
        const VORTA_REALPLAY_REQUEST req = LiveRequest(r.camera);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
        Play(seq, 1640);
        const uint64_t atStart = Pictures(seq);
        ASSERT_GT(atStart % 25, 1u) << "the start lies inside a group";
        ASSERT_EQ(VORTA_StartRecordEx(s_h, seq, r.file.c_str(), r.format), 0);
        Play(seq, 2000);
        ASSERT_EQ(VORTA_StopRecordEx(s_h, seq), 0);
        const uint64_t key = LatestKey(atStart);
        const long want = static_cast<long>(Pictures(seq) - key);
        const ProbedFile f = ProbeFile(r.file);
        ASSERT_TRUE(f.ok);
        ASSERT_NE(f.Find("video"), nullptr);
        // Program and transport streams: the last picture delivered is complete only when the next begins.
        EXPECT_LE(f.Find("video")->frames, want);
        EXPECT_GE(f.Find("video")->frames, std::strcmp(r.camera, "rec-vovu") == 0 ? want : want - 1);
        EXPECT_GE(f.duration, 2.0);
        if (r.format == VCONV_FORMAT_TS) {
            EXPECT_EQ(PatternNumbersOfFile(r.file),
                      Range(static_cast<int32_t>(key), static_cast<int32_t>(Pictures(seq)) - 1));
        }
        EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    }
}

// A converter recording whose file misses data says so: an H.265 stream into FLV (refused at its
// first key frame, the codec not being known at the start) and a file whose writes fail are logged
// once while recording and reported by the stop, which finishes the recording all the same; the
// stream's own stop finishes it with the same report in the log.
TEST_F(LocalRecordIT, AConverterRecordingThatLostDataIsReportedByItsStop)
{
    struct Run {
        const char* camera;
        std::string file;
        bool bStreamStop;
    };
    for (const Run& r : {Run{"rec-h265", m_dir.File("h265.flv"), false}, Run{"rec-vovu", "/dev/full", false},
                         Run{"rec-h265", m_dir.File("h265-2.flv"), true}}) {
        SCOPED_TRACE(r.file);
        LogCapture log;
        const VORTA_REALPLAY_REQUEST req = LiveRequest(r.camera);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
        ASSERT_EQ(VORTA_StartRecordToFLV(s_h, seq, r.file.c_str()), 0) << "no picture yet: the codec is not known";
        Play(seq, 2000);
        const std::string tag = "converter recording nSeq=" + std::to_string(seq) + " ";
        EXPECT_EQ(log.Count(tag, "loses the stream"), 1u) << "one line while recording, however many blocks";
        if (!r.bStreamStop) {
            EXPECT_EQ(VORTA_StopRecordEx(s_h, seq), VORTA_EXT_E_RECORD_LOST);
            EXPECT_EQ(VORTA_StopRecordToFLV(s_h, seq), 0) << "the stop finished the recording";
        }
        EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
        EXPECT_EQ(log.Count(tag, "is incomplete"), 1u);
    }
}

// A recording of a single key picture is written only by its stop: a disk full at that moment is
// still a recording that lost data, and the same recording into a file that takes it holds the picture.
TEST_F(LocalRecordIT, ARecordingWhoseFileFailsOnlyAtItsStopIsReported)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rec-vovu");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    struct Run {
        std::string file;
        int32_t stop;
    };
    for (const Run& r : {Run{"/dev/full", VORTA_EXT_E_RECORD_LOST}, Run{m_dir.File("one.flv"), 0}}) {
        SCOPED_TRACE(r.file);
        // Right after a key picture, before the picture after it.
        while (Pictures(seq) % 25 != 1) Play(seq, 40);
        LogCapture log;
        ASSERT_EQ(VORTA_StartRecordToFLV(s_h, seq, r.file.c_str()), 0);
        EXPECT_EQ(VORTA_StopRecordEx(s_h, seq), r.stop);
        EXPECT_EQ(log.Count("converter recording nSeq=" + std::to_string(seq) + " ", "is incomplete"),
                  r.stop == 0 ? 0u : 1u);
        Play(seq, 40);
    }
    const ProbedFile f = ProbeFile(m_dir.File("one.flv"));
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->frames, 1);
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
}

// A sound frame the converter cannot carry (a codec it does not know) is left out of the file and
// makes the recording one that lost data; pictures and the rest of the sound are all there.
TEST_F(LocalRecordIT, ARecordingWithSoundItsContainerCannotCarryIsReported)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rec-vovu");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    const std::string mp4 = m_dir.File("odd-sound.mp4");
    ASSERT_EQ(VORTA_StartRecordEx(s_h, seq, mp4.c_str(), VCONV_FORMAT_MP4), 0);
    Play(seq, 1000);
    // A copy of one of the stream's sound frames naming codec 99 in its extension 0x83 (byte 2 of
    // the field right after the 24-byte header; no check covers it).
    std::vector<uint8_t> odd;
    const std::vector<uint8_t> delivered = DeliveredBytes(s_h, seq);
    const int h = ZSP_CreateParser(0x100000);
    ZSP_InputData(h, delivered.data(), static_cast<uint32_t>(delivered.size()));
    ZSP_FRAME f;
    while (ZSP_GetFrame(h, &f) == 0)
        if (f.nFrameType == ZSP_FRAME_AUDIO && f.pStreamData != nullptr && f.nStreamLen > 28 &&
            f.pStreamData[24] == 0x83)
            odd.assign(f.pStreamData, f.pStreamData + f.nStreamLen);
    ZSP_DestroyParser(h);
    ASSERT_FALSE(odd.empty());
    odd[26] = 99;
    LogCapture log;
    ASSERT_EQ(VSIM_InjectBlock(s_h, seq, odd.data(), static_cast<int32_t>(odd.size())), 0);
    Play(seq, 1000);
    EXPECT_EQ(VORTA_StopRecordEx(s_h, seq), VORTA_EXT_E_RECORD_LOST);
    const std::string tag = "converter recording nSeq=" + std::to_string(seq) + " ";
    EXPECT_EQ(log.Count(tag, "loses the stream's sound"), 1u);
    EXPECT_EQ(log.Count(tag, "1 sound frames left out"), 1u);
    const ProbedFile pf = ProbeFile(mp4);
    ASSERT_TRUE(pf.ok);
    ASSERT_NE(pf.Find("video"), nullptr);
    EXPECT_EQ(pf.Find("video")->frames, static_cast<long>(Pictures(seq)));
    ASSERT_NE(pf.Find("audio"), nullptr);
    EXPECT_EQ(pf.Find("audio")->codec, "aac");
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
}

// Once the stream's codec is known, a container that cannot carry it is refused at the start and
// no file is made; one that can records it whole.
TEST_F(LocalRecordIT, AConverterRecordingOfAKnownH265StreamNeedsAContainerForIt)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rec-h265");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    Play(seq, 200);
    const std::string flv = m_dir.File("known.flv"), mp4 = m_dir.File("known.mp4");
    EXPECT_EQ(VORTA_StartRecordToFLV(s_h, seq, flv.c_str()), VORTA_EXT_E_COLOR_RECORD);
    EXPECT_EQ(std::fopen(flv.c_str(), "rb"), nullptr) << "no file is made";
    const uint64_t atStart = Pictures(seq);
    ASSERT_EQ(VORTA_StartRecordEx(s_h, seq, mp4.c_str(), VCONV_FORMAT_MP4), 0);
    EXPECT_EQ(VORTA_StartRecordEx(s_h, seq, flv.c_str(), VCONV_FORMAT_FLV), VORTA_EXT_E_COLOR_RECORD)
        << "a refused start leaves the running recording alone";
    Play(seq, 2000);
    EXPECT_EQ(VORTA_StopRecordEx(s_h, seq), 0);
    const uint64_t firstKey = LatestKey(atStart);
    const ProbedFile f = ProbeFile(mp4);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->codec, "hevc");
    EXPECT_EQ(f.Find("video")->frames, static_cast<long>(Pictures(seq) - firstKey));
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
}

TEST_F(LocalRecordIT, ConverterRecordingOfAHikvisionProgramStreamHoldsItsPictures)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rec-ps");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    const std::string flv = m_dir.File("ps.flv");
    ASSERT_EQ(VORTA_StartRecordToFLV(s_h, seq, flv.c_str()), 0);
    Play(seq, 4000);
    EXPECT_EQ(VORTA_StopRecordEx(s_h, seq), 0);
    const long pictures = static_cast<long>(Pictures(seq));
    const ProbedFile f = ProbeFile(flv);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->codec, "h264");
    // The last picture delivered is complete only when the next one begins.
    EXPECT_GE(f.Find("video")->frames, pictures - 1);
    EXPECT_LE(f.Find("video")->frames, pictures);
    ASSERT_NE(f.Find("audio"), nullptr);
    EXPECT_EQ(f.Find("audio")->codec, "pcm_alaw");
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
}

TEST_F(LocalRecordIT, ThePlayersAviRecordingPlaysWithTheStreamsCodec)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rec-vovu");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    const std::string avi = m_dir.File("player.avi");
    EXPECT_EQ(VORTA_StartRecord(s_h, seq, avi.c_str(), 1), VORTA_EXT_E_NO_STREAM) << "no player before the first frame";
    Play(seq, 200);
    ASSERT_EQ(VORTA_StartRecord(s_h, seq, avi.c_str(), 1), 0);
    EXPECT_EQ(VORTA_StartRecord(s_h, seq, avi.c_str(), 1), VORTA_EXT_E_COLOR_RECORD) << "one recording at a time";
    Play(seq, 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the player's engine takes the frames
    EXPECT_EQ(VORTA_StopRecord(s_h, seq), 0);
    EXPECT_EQ(VORTA_StopRecord(s_h, seq), VORTA_EXT_E_STEP_PLAY);
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    const ProbedFile f = ProbeFile(avi);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->codec, "h264");
    EXPECT_GE(f.Find("video")->frames, 50);
}

TEST_F(LocalRecordIT, RecordByCameraWritesExactlyTheDeliveredStream)
{
    const std::string path = m_dir.File("bycam.vovu");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRecordByCameraId(s_h, "rec-vovu", path.c_str(), &seq), 0);
    Play(seq, 2000);
    EXPECT_EQ(VORTA_StopRecordCameraIdBySeq(s_h, seq, 0), 0);
    const std::vector<uint8_t> delivered = DeliveredBytes(s_h, seq);
    ASSERT_GT(delivered.size(), 0u);
    EXPECT_TRUE(ReadFileBytes(path) == delivered);
    EXPECT_EQ(PatternNumbersOfFile(path), Range(0, static_cast<int32_t>(Pictures(seq)) - 1));
    EXPECT_EQ(VORTA_StopRecordCameraIdBySeq(s_h, seq, 0), 0) << "a second stop is harmless";

    // A transport stream's last picture, held by the parser until the next begins, is written at the stop.
    const std::string ts = m_dir.File("bycam.ts");
    ASSERT_EQ(VORTA_StartRecordByCameraId(s_h, "rec-ts", ts.c_str(), &seq), 0);
    Play(seq, 1000);
    EXPECT_EQ(VORTA_StopRecordCameraIdBySeq(s_h, seq, 0), 0);
    EXPECT_TRUE(ReadFileBytes(ts) == DeliveredBytes(s_h, seq));
}

TEST_F(LocalRecordIT, DownloadsIntoContainersPlayWithEveryPicture)
{
    const std::string mp4 = m_dir.File("dl.mp4");
    int32_t seq = Download("rec-vovu", 2, mp4, VCONV_FORMAT_MP4);
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), 0);
    ProbedFile f = ProbeFile(mp4);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->frames, 4 * 25);
    EXPECT_NEAR(f.duration, 4.0, 0.2);
    ASSERT_NE(f.Find("audio"), nullptr) << "the A-law sound, as AAC";
    EXPECT_EQ(f.Find("audio")->codec, "aac");
    EXPECT_NEAR(f.Find("audio")->last, f.Find("video")->last, 0.2);

    const std::string avi = m_dir.File("dl.avi");
    seq = Download("rec-vovu", 2, avi, 10);
    // The end of the download lets the recording player finish what it holds.
    Advance(3000);
    f = ProbeFile(avi);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->codec, "h264");
    EXPECT_EQ(f.Find("video")->frames, 4 * 25);

    int32_t seq2 = 0;
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-h265", 1);
    EXPECT_EQ(VORTA_DownloadRecordByFileEx(s_h, &seq2, "rec-h265", &entry, m_dir.File("x.mp4").c_str(), 5),
              VORTA_EXT_E_COLOR_RECORD)
        << "an unknown converter code";
    EXPECT_EQ(VORTA_DownloadRecordByTimeEx(s_h, &seq2, "rec-h265", 0, kRecBegin, kRecBegin + 4,
                                           m_dir.File("no/dir.mp4").c_str(), VCONV_FORMAT_MP4, 0),
              VORTA_EXT_E_CONVERTER);
}

// An AVI download holds every picture of the record in every packaging, also the last one, which
// program and transport stream parsers (the download's and the recording player's) hold until the
// next begins; nothing is reported lost.
TEST_F(LocalRecordIT, AviDownloadsOfEveryPackagingHoldEveryPicture)
{
    struct NetErrors {
        std::atomic<int> n{0};
        static void On(int32_t, int32_t, void* u) { ++static_cast<NetErrors*>(u)->n; }
    } net;
    ASSERT_EQ(VORTA_SetDownloadNetErrorCallback(s_h, &NetErrors::On, &net), 0);
    for (const char* camera : {"rec-vovu", "rec-ps", "rec-ps-plain", "rec-ts"}) {
        SCOPED_TRACE(camera);
        const std::string avi = m_dir.File(std::string(camera) + ".avi");
        const int32_t seq = Download(camera, std::string(camera) == "rec-vovu" ? 2 : 1, avi, 10);
        Advance(3000);
        EXPECT_FALSE(DownloadExists(seq));
        const ProbedFile f = ProbeFile(avi);
        ASSERT_TRUE(f.ok);
        ASSERT_NE(f.Find("video"), nullptr);
        EXPECT_EQ(f.Find("video")->frames, 4 * 25);
    }
    EXPECT_EQ(net.n, 0);
    VORTA_SetDownloadNetErrorCallback(s_h, nullptr, nullptr);
}

// Video packets of a container file, as ffprobe counts them (-1 when it cannot read the file).
long VideoPackets(const std::string& path)
{
    const std::string cmd = "ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets "
                            "-of csv=p=0 '" +
                            path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    long n = -1;
    if (std::fscanf(p, "%ld", &n) != 1) n = -1;
    pclose(p);
    return n;
}

// Video records the parser makes of a stream, the ones it holds to the end included.
long VideoRecords(const std::vector<uint8_t>& bytes)
{
    const int h = ZSP_CreateParser(0x100000);
    ZSP_InputData(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZSP_Flush(h);
    long n = 0;
    ZSP_FRAME f;
    while (ZSP_GetFrame(h, &f) == 0) n += f.nFrameType == ZSP_FRAME_VIDEO && f.nFrameLen > 0 ? 1 : 0;
    ZSP_DestroyParser(h);
    return n;
}

// VORTA_UnitExt during a converter download of a transport stream: the picture its parser still
// holds (the last one waits for the next to begin) goes into the container before it is finished.
TEST_F(LocalRecordIT, UnitExtWritesThePictureADownloadsParserHoldsIntoItsContainer)
{
    struct Hold {
        std::atomic<int> pieces{0};
        // Stops the stream's delivery after a part of it, so that the download is cut mid-stream.
        static void On(int32_t h, int32_t seq, int32_t nKind, const uint8_t*, uint32_t, const char*, void* u)
        {
            if (nKind == 1 && ++static_cast<Hold*>(u)->pieces == 30) VSIM_StallStream(h, seq, 1);
        }
    } hold;
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-ts", 1);
    const std::string path = m_dir.File("unit.ts");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFileEx(s_h, &seq, "rec-ts", &entry, path.c_str(), VCONV_FORMAT_TS), 0);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    VORTA_SetVORTADownloadDataCallbackBySeq(s_h, seq, &Hold::On, &hold);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return hold.pieces >= 30; }));
    ASSERT_EQ(VSIM_WaitStreamIdle(s_h, seq, 5000), 0);
    const std::vector<uint8_t> delivered = DeliveredBytes(s_h, seq);
    ASSERT_LT(delivered.size(), static_cast<size_t>(entry.nSizeKB) * 1024) << "cut before its end";
    const int before = hold.pieces;
    EXPECT_EQ(VORTA_UnitExt(), 0);
    EXPECT_EQ(hold.pieces, before) << "the application's data callback is not called from the teardown";
    EXPECT_EQ(VideoPackets(path), VideoRecords(delivered));
}

// Downloads through a recording player or a converter are not byte for byte, but what of the stream
// did not reach the output is reported all the same, the net error before the finished report:
// frames of an AVI download lost to corrupted bytes, an H.265 stream that FLV cannot carry.
// The finished report of a download into a container comes with the file complete: a copy taken
// inside the callback plays with every picture (the fragmented MP4's last fragment and the TS
// writer's buffer are written before the report, not by the stop after it).
TEST_F(LocalRecordIT, AContainerDownloadsFileIsCompleteWhenItsFinishIsReported)
{
    struct Copy {
        std::string path;
        std::vector<uint8_t> bytes;
        int nFinished = 0;
    };
    for (const auto& [format, ext] : {std::pair{VCONV_FORMAT_MP4, ".mp4"}, std::pair{VCONV_FORMAT_TS, ".ts"}}) {
        SCOPED_TRACE(ext);
        Copy copy{m_dir.File(std::string("finished") + ext), {}, 0};
        VORTA_SetDownloadFinishedCallback(
            s_h,
            [](int32_t, int32_t, void* u) {
                auto* c = static_cast<Copy*>(u);
                c->bytes = ReadFileBytes(c->path);
                ++c->nFinished;
            },
            &copy);
        Download("rec-vovu", 2, copy.path, static_cast<int32_t>(format));
        Advance(3000);
        VORTA_SetDownloadFinishedCallback(s_h, nullptr, nullptr);
        ASSERT_EQ(copy.nFinished, 1);
        const std::string seen = m_dir.File(std::string("seen-at-finish") + ext);
        FILE* f = std::fopen(seen.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(copy.bytes.data(), 1, copy.bytes.size(), f);
        std::fclose(f);
        const ProbedFile probed = ProbeFile(seen);
        ASSERT_TRUE(probed.ok);
        ASSERT_NE(probed.Find("video"), nullptr);
        EXPECT_EQ(probed.Find("video")->frames, 4 * 25);
    }
}

TEST_F(LocalRecordIT, AnAviOrContainerDownloadThatLostDataReportsItBeforeItsFinish)
{
    struct Events {
        std::mutex mtx;
        std::string order;
        static void On(char c, void* u)
        {
            auto* self = static_cast<Events*>(u);
            std::lock_guard<std::mutex> lock(self->mtx);
            self->order += c;
        }
    };
    struct Run {
        const char* camera;
        int32_t index;
        uint32_t format;
        bool bCorrupt;
    };
    // The transport stream keeps the corrupted bytes in its records but marks their frames damaged:
    // the player is not given those.
    for (const Run& r :
         {Run{"rec-vovu", 2, 10, true}, Run{"rec-ts", 1, 10, true}, Run{"rec-h265", 1, VCONV_FORMAT_FLV, false}}) {
        SCOPED_TRACE(r.camera);
        Events events;
        VORTA_SetDownloadNetErrorCallback(
            s_h, [](int32_t, int32_t, void* u) { Events::On('e', u); }, &events);
        VORTA_SetDownloadFinishedCallback(
            s_h, [](int32_t, int32_t, void* u) { Events::On('f', u); }, &events);
        VSIM_SetBlockSize(4096, 8192);
        const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, r.camera, r.index);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_DownloadRecordByFileEx(s_h, &seq, r.camera, &entry, m_dir.File("lost.out").c_str(), r.format),
                  0);
        if (r.bCorrupt) {
            ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
            // Not delivered yet: the blocks are at most 8192 bytes.
            ASSERT_EQ(VSIM_CorruptStream(s_h, seq, 50000, 3000, 0x5A), 0);
            ASSERT_EQ(VSIM_StallStream(s_h, seq, 0), 0);
        }
        ASSERT_TRUE(WaitStreamEnded(s_h, seq));
        Advance(3000);
        VSIM_SetBlockSize(8192, 65536);
        VORTA_SetDownloadNetErrorCallback(s_h, nullptr, nullptr);
        VORTA_SetDownloadFinishedCallback(s_h, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(events.mtx);
        EXPECT_EQ(events.order, "ef");
    }
}

TEST_F(LocalRecordIT, AFragmentDeviceDownloadHoldsEveryPictureAsH264)
{
    const std::string path = m_dir.File("frag.h264");
    const int32_t seq = Download("rec-1801", 1, path);
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), 0);
    // The clip of the profile is 2 s long: its picture numbers run twice.
    std::vector<int32_t> want = Range(0, 49);
    want.insert(want.end(), want.begin(), want.end());
    EXPECT_EQ(PatternNumbersOfFile(path), want);
}

TEST_F(LocalRecordIT, FileCutKeepsExactlyThePicturesOfTheSpanInclusive)
{
    const std::string src = m_dir.File("full.vovu");
    const int32_t seq = Download("rec-vovu", 1, src);
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), 0);
    ASSERT_EQ(ReadFileBytes(src).size() % 1024, 0u);
    const std::string cut = m_dir.File("cut.vovu");
    ASSERT_EQ(VORTA_FileCut(src.c_str(), cut.c_str(), 10, 20), 0);
    EXPECT_EQ(PatternNumbersOfFile(cut), Range(250, 524)) << "seconds 10 to 20 after the first picture";
    // To the end of a file whose size is a whole number of KB: the end is success, the last
    // pictures are cut too.
    ASSERT_EQ(VORTA_FileCut(src.c_str(), cut.c_str(), 28, 40), 0);
    EXPECT_EQ(PatternNumbersOfFile(cut), Range(700, 749));
    EXPECT_EQ(VORTA_FileCut(src.c_str(), cut.c_str(), 20, 20), VORTA_EXT_E_NULL_ARG);
    EXPECT_EQ(VORTA_FileCut(m_dir.File("missing").c_str(), cut.c_str(), 0, 5), VORTA_EXT_E_FILE_READ);
    EXPECT_EQ(VORTA_FileCut(src.c_str(), m_dir.File("no/dir/cut").c_str(), 0, 5), VORTA_EXT_E_FILE_CREATE);
}

TEST_F(LocalRecordIT, FileCutOfATransportStreamKeepsEveryPicture)
{
    // The stream states no dates: every picture lies at offset 0. Sound packets come between the
    // pictures; each picture, key pictures included, must still be cut with its own packets.
    const std::string src = m_dir.File("full.ts");
    const int32_t seq = Download("rec-ts", 1, src);
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), 0);
    const std::string cut = m_dir.File("cut.ts");
    ASSERT_EQ(VORTA_FileCut(src.c_str(), cut.c_str(), 0, 10), 0);
    // The clip of the profile is 2 s long: its picture numbers run twice.
    std::vector<int32_t> want = Range(0, 49);
    want.insert(want.end(), want.begin(), want.end());
    EXPECT_EQ(PatternNumbersOfFile(cut), want);
}

TEST_F(LocalRecordIT, RecordingCallsOnStreamsThatDoNotExist)
{
    EXPECT_EQ(VORTA_StartRecordToFLV(s_h, 4242, m_dir.File("n.flv").c_str()), 0);
    EXPECT_EQ(VORTA_StartRecordEx(s_h, 4242, m_dir.File("n.mp4").c_str(), VCONV_FORMAT_MP4), 0);
    EXPECT_EQ(VORTA_StopRecordEx(s_h, 4242), 0);
    EXPECT_EQ(VORTA_StopRecordToFLV(s_h, 4242), 0);
    EXPECT_EQ(VORTA_StartRecord(s_h, 4242, "x", 0), VORTA_EXT_E_NO_STREAM);
    EXPECT_EQ(VORTA_StopRecord(s_h, 4242), VORTA_EXT_E_NO_STREAM);
    int32_t seq = -5;
    EXPECT_EQ(VORTA_StartRecordByCameraId(s_h, "no-such-camera", m_dir.File("c").c_str(), &seq), VORTA_ERR_NO_CAMERA);
    EXPECT_EQ(seq, -5);
    EXPECT_TRUE(RecordService().CameraRecordsForTest().empty());
}

// Every download and recording export with null or unknown arguments: an answer, never a crash.
TEST_F(LocalRecordIT, BadInputToEveryExport)
{
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 2);
    int32_t seq = 0;
    uint32_t u = 7;
    char buf[16];
    struct Case {
        const char* name;
        int32_t got;
        int32_t want;
    };
    const Case cases[] = {
        {"ByFile null seq", VORTA_DownloadRecordByFile(s_h, nullptr, "rec-vovu", &entry, "f"), VORTA_EXT_E_NULL_ARG},
        {"ByFile null camera", VORTA_DownloadRecordByFile(s_h, &seq, nullptr, &entry, "f"), VORTA_EXT_E_NULL_ARG},
        {"ByFile null entry", VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", nullptr, "f"), VORTA_EXT_E_NULL_ARG},
        {"ByFile null file", VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, nullptr), VORTA_EXT_E_NULL_ARG},
        {"ByFile bad handle", VORTA_DownloadRecordByFile(999, &seq, "rec-vovu", &entry, "f"), VORTA_ERR_INVALID_HANDLE},
        {"ByFileEx null file", VORTA_DownloadRecordByFileEx(s_h, &seq, "rec-vovu", &entry, nullptr, 7),
         VORTA_EXT_E_NULL_ARG},
        {"ByTime null seq", VORTA_DownloadRecordByTime(s_h, nullptr, "rec-vovu", 0, 1, 2, "f", 10),
         VORTA_EXT_E_NULL_ARG},
        {"ByTime null camera", VORTA_DownloadRecordByTime(s_h, &seq, nullptr, 0, 1, 2, "f", 10), VORTA_EXT_E_NULL_ARG},
        {"ByTime end before start",
         VORTA_DownloadRecordByTime(s_h, &seq, "rec-vovu", 0, kRecBegin + 9, kRecBegin, "f", 10), VORTA_ERR_PARAM},
        {"ByTimeEx null file", VORTA_DownloadRecordByTimeEx(s_h, &seq, "rec-vovu", 0, 1, 2, nullptr, 7, 0),
         VORTA_EXT_E_NULL_ARG},
        {"Stop unknown", VORTA_StopDownloadRecord(s_h, 4242), VORTA_ERR_INVALID_SEQ},
        {"StopAndGetFileNum null out", VORTA_StopDownloadRecordAndGetFileNum(s_h, 4242, nullptr),
         VORTA_ERR_INVALID_SEQ},
        {"StopByFileName null", VORTA_StopDownloadRecordByFileName(s_h, nullptr), VORTA_EXT_E_NULL_ARG},
        {"SynchroStop unknown", VORTA_SynchroStopDownloadRecord(s_h, 4242, 10), VORTA_ERR_INVALID_SEQ},
        {"SynchroStopAndGetFileNum", VORTA_SynchroStopDownloadRecordAndGetFileNum(s_h, 4242, &u, 10),
         VORTA_ERR_INVALID_SEQ},
        {"SynchroStopByFileName none", VORTA_SynchroStopDownloadRecordByFileName(s_h, "none", 10),
         VORTA_EXT_E_NULL_ARG},
        {"Pause unknown", VORTA_PauseDownloadRecord(s_h, 4242, 10), VORTA_ERR_INVALID_SEQ},
        {"PauseByFileName null", VORTA_PauseDownloadRecordByFileName(s_h, nullptr, 10), VORTA_EXT_E_NULL_ARG},
        {"Resume unknown", VORTA_ResumeDownloadRecord(s_h, 4242, 10), VORTA_ERR_INVALID_SEQ},
        {"ResumeByFileName none", VORTA_ResumeDownloadRecordByFileName(s_h, "none", 10), VORTA_EXT_E_NULL_ARG},
        {"GetDownloadPos null", VORTA_GetDownloadPos(s_h, 4242, nullptr), VORTA_EXT_E_NULL_ARG},
        {"GetDownloadPos unknown", VORTA_GetDownloadPos(s_h, 4242, &u), 0},
        {"SetFinished null", VORTA_SetDownloadFinishedCallback(s_h, nullptr, nullptr), 0},
        {"SetNetError null", VORTA_SetDownloadNetErrorCallback(s_h, nullptr, nullptr), 0},
        {"SetProgress null", VORTA_SetDownloadProgressCallback(s_h, nullptr, nullptr), 0},
        {"ProgressBySeq unknown", VORTA_SetVORTADownloadProgressBySeq(s_h, 4242, nullptr, nullptr), 0},
        {"FinishedBySeq unknown", VORTA_SetVORTADownloadFinishedBySeq(s_h, 4242, nullptr, nullptr), 0},
        {"DataBySeq unknown", VORTA_SetVORTADownloadDataCallbackBySeq(s_h, 4242, nullptr, nullptr), 0},
        {"Partition null texts", VORTA_SetDownloadPartition(s_h, 4242, nullptr, nullptr, 10), 0},
        {"FileName null buffer", VORTA_GetFileNameFormDownloadInfoBySeq(s_h, 4242, nullptr, 4), VORTA_EXT_E_NULL_ARG},
        {"FileName zero size", VORTA_GetFileNameFormDownloadInfoBySeq(s_h, 4242, buf, 0), VORTA_EXT_E_NULL_ARG},
        {"FileName unknown", VORTA_GetFileNameFormDownloadInfoBySeq(s_h, 4242, buf, sizeof buf), VORTA_EXT_E_NULL_ARG},
        {"FileCut null source", VORTA_FileCut(nullptr, "d", 0, 1), VORTA_EXT_E_NULL_ARG},
        {"FileCut null dest", VORTA_FileCut("s", nullptr, 0, 1), VORTA_EXT_E_NULL_ARG},
        {"StartRecord null name", VORTA_StartRecord(s_h, 4242, nullptr, 0), VORTA_EXT_E_NULL_ARG},
        {"StopRecord unknown", VORTA_StopRecord(s_h, 4242), VORTA_EXT_E_NO_STREAM},
        {"StartRecordEx null name", VORTA_StartRecordEx(s_h, 4242, nullptr, 6), VORTA_EXT_E_NULL_ARG},
        {"StartRecordToFLV null name", VORTA_StartRecordToFLV(s_h, 4242, nullptr), VORTA_EXT_E_NULL_ARG},
        {"StopRecordEx unknown", VORTA_StopRecordEx(s_h, 4242), 0},
        {"StopRecordToFLV unknown", VORTA_StopRecordToFLV(s_h, 4242), 0},
        {"RecordByCamera null camera", VORTA_StartRecordByCameraId(s_h, nullptr, "f", &seq), VORTA_EXT_E_NULL_ARG},
        {"RecordByCamera null file", VORTA_StartRecordByCameraId(s_h, "rec-vovu", nullptr, &seq), VORTA_EXT_E_NULL_ARG},
        {"RecordByCamera null seq", VORTA_StartRecordByCameraId(s_h, "rec-vovu", "f", nullptr), VORTA_EXT_E_NULL_ARG},
        {"StopRecordCameraId unknown", VORTA_StopRecordCameraIdBySeq(s_h, 4242, 0), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(u, 7u) << "unknown downloads leave the outputs alone";
    EXPECT_TRUE(RecordService().DownloadsForTest().empty()) << "no bad call leaves a download behind";
}

}  // namespace
