// The media data path with the scripted player: first-frame opening, provider types, vendor header
// handling, 188-byte pieces, flow control, type-18 reassembly and the callback's failure handling.
#include <algorithm>
#include <cstring>

#include "core/tests/EmulatorSession.h"
#include "tests/support/ExtTestSupport.h"
#include "live/tests/FailingAllocations.h"
#include "stream/H264FragmentAssembler.h"
#include "stream/tests/H264TestClip.h"
#include "live/PlayerSink.h"
#include "stream/MediaDataPath.h"
#include "tests/support/PlatformExtTest.h"
#include "RecordFiles.h"
#include "VortaIvs.h"

namespace {

// The initializer gives 24 of the 40 bytes and the language zeroes the other 16. The header test
// compares the full 40, so those trailing zeros are part of what the player must receive.
const uint8_t kTemplate[40] = {0x49, 0x4D, 0x4B, 0x48, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00,
                               0x21, 0x72, 0x01, 0x10, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00};

// The first three fields hold the last report and are overwritten by the next one. The counter
// adds up over streams until a test resets the record, so a test with several streams must either
// reset it or expect a growing number.
struct FirstFrameCall {
    int32_t seq = 0, mediaType = 0, provider = 0;
    int calls = 0;
};
// No lock guards this record: the tests read it straight after the feeding call returns and so
// count on the callback having run within that call.
FirstFrameCall g_first;
void OnFirstFrame(int32_t, int32_t seq, const char*, uint32_t, int32_t mediaType, int32_t provider, void*)
{
    g_first.seq = seq;
    g_first.mediaType = mediaType;
    g_first.provider = provider;
    ++g_first.calls;
}

// The bytes and the vendor name are copied inside the callback, so a test can compare them after
// the fed buffer has changed or gone.
struct StreamData {
    int32_t kind;
    Bytes data;
    std::string vendor;
};
std::vector<StreamData> g_streamData;
// The sequence number is dropped, so blocks of different streams would mix in one list. A test
// that runs several streams through this callback has to clear the list before each one.
void OnStreamData(int32_t, int32_t, int32_t kind, const uint8_t* p, uint32_t n, const char* vendor, void*)
{
    g_streamData.push_back({kind, Bytes(p, p + n), vendor});
}

class MediaPathTest : public ScriptedExtTest {
protected:
    // The base class sets up first. The records are cleared before the callback is registered, so
    // each test starts with zero calls and an empty list.
    void SetUp() override
    {
        ScriptedExtTest::SetUp();
        g_first = {};
        g_streamData.clear();
        ASSERT_EQ(VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, nullptr), 0);
    }
    // A frame record as a format parser fills it.
    static ZSP_FRAME Frame(uint16_t vendor, const Bytes& data, uint16_t headerLen, uint32_t type = ZSP_FRAME_VIDEO)
    {
        // The record points into the caller's bytes and owns nothing, so the data must outlive the
        // feeding call. A temporary passed inside the same full expression as that call lives just
        // long enough.
        ZSP_FRAME f{};
        f.nFrameType = type;
        f.pFrameData = data.data();
        f.nFrameLen = static_cast<uint32_t>(data.size());
        f.pStreamData = data.data();
        f.nStreamLen = static_cast<uint32_t>(data.size());
        f.nVendor = vendor;
        f.nHeaderLen = headerLen;
        return f;
    }
    // The block length is passed apart from the frame's own length, so a test can claim any
    // received size for the same frame. The lock is held for the whole call because the callee
    // works on a reference into the map; at() throws when the stream was not added first.
    static void Play(int32_t seq, int32_t mediaType, uint32_t blockLen, const ZSP_FRAME& f)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayFrameEx(1, seq, mediaType, f.pStreamData, blockLen, &VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, seq}), &f,
                    &VortaDllExt);
    }
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. The port comes from the stream's record, so read it before the stream is
    // stopped.
    static int32_t PortOf(int32_t seq)
    {
        PlayInfo info;
        EXPECT_TRUE(Record(1, seq, info));
        return static_cast<int32_t>(info.nPort);
    }
    // The order of the calls is kept, so element 0 is the stream's first call of that method. An
    // empty result means that the player never got such a call.
    static std::vector<LumoScriptCall> CallsOf(int32_t seq, const std::string& method)
    {
        std::vector<LumoScriptCall> out;
        for (auto& c : CLumoScript::Calls(PortOf(seq))) {
            if (c.strMethod == method) out.push_back(c);
        }
        return out;
    }
    // Call this after AddStream, since at() throws for an unknown stream, and before the first
    // frame, or the header block handed out at opening is missed.
    static void SetStreamData(int32_t seq)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, seq}).pfnStreamData = OnStreamData;
    }
};

// Media type 1 must open in mode 0 with a buffer of 10,485,760 bytes, type 2 in mode 1 with
// 102,400,000 bytes. Each also has its own decode callback setter and its own log text.
TEST_F(MediaPathTest, FirstFrameOpensThePlayerInTheModeOfTheMediaType)
{
    struct Case {
        int32_t mediaType;
        int64_t mode;
        int64_t bufSize;
        const char* decodeSetter;
        const char* log;
    } cases[] = {{1, 0, 0xA00000, "SetVisibleDecCallBack", "[STREAME_REALTIME]openStream = 1"},
                 {2, 1, 0x61A8000, "SetDecCallBackEx", "[STREAME_FILE]openStream = 1"}};
    int32_t seq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaType);
        LogCapture log;
        const HWND wnd = reinterpret_cast<HWND>(0x1234);
        ASSERT_EQ(AddStream(1, seq, wnd, 1), 0);
        const Bytes data(100, 0x11);
        Play(seq, c.mediaType, 100, Frame(0, data, 0));
        // The second frame must add one more inputData and nothing else: the setup calls appear
        // once in the expected list, ahead of both feeds.
        Play(seq, c.mediaType, 100, Frame(0, data, 0));
        const int32_t port = PortOf(seq);
        // The media path feeds whole frames and says so: the player need not wait for a next frame.
        const std::vector<std::string> expected = {
            "ctor",           "setStreamOpenMode", "openStream", "setWholeFrameInput", c.decodeSetter,
            "setIVSCallBack", "registerDrawFun",   "play",       "inputData",          "inputData"};
        EXPECT_EQ(CLumoScript::Methods(port), expected);
        const auto calls = CLumoScript::Calls(port);
        // The indexes below follow the expected list: 0 is the constructor, 1 the open mode, 2
        // openStream, 3 the whole-frame switch, 7 play and 8 the first feed. A change in the order
        // of the calls has to be carried over here.
        EXPECT_EQ(calls[0].vArgs, (std::vector<int64_t>{port, 1}));
        EXPECT_EQ(calls[1].vArgs, (std::vector<int64_t>{c.mode}));
        EXPECT_EQ(calls[2].vArgs[1], c.bufSize);
        EXPECT_EQ(calls[3].vArgs, (std::vector<int64_t>{1}));
        EXPECT_EQ(calls[7].hWnd, wnd);
        EXPECT_EQ(calls[8].vData, data);
        EXPECT_TRUE(log.Has(c.log));
        EXPECT_TRUE(log.Has("[VORTA_EXT]First frame nSeq = " + std::to_string(seq) +
                            ", CameraID = cam-1, new CLumoPlayer(" + std::to_string(port) + ",1)"));
        // The counter is not reset between the cases and the sequence numbers start at 1, so one
        // report per stream makes both equal: 1 after the first case, 2 after the second, although
        // each stream got two frames.
        EXPECT_EQ(g_first.calls, static_cast<int>(seq));
        EXPECT_EQ(g_first.mediaType, c.mediaType);
        EXPECT_EQ(g_first.provider, 1);
        EXPECT_EQ(VIVS_GetPortKinds(static_cast<uint32_t>(port)), 7);  // the three figure kinds set up
        VortaDllExt.StopPlay(1, seq, false);
        EXPECT_EQ(VIVS_GetPortKinds(static_cast<uint32_t>(port)), -1) << "the stop released the IVS port";
        ++seq;
    }
}

// Vendor 7 gives type 1, the same as vendor 0. The other codes do not follow a formula: 2 gives 4,
// 3 gives 3 and 85 gives 10, so each pair is listed.
TEST_F(MediaPathTest, ProviderTypeFollowsTheVendorCode)
{
    const struct {
        uint16_t vendor;
        int32_t provider;
    } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {85, 10}, {7, 1}};
    int32_t seq = 1;
    for (auto c : cases) {
        ASSERT_EQ(AddStream(1, seq), 0);
        Bytes data(100, 0);
        std::memcpy(data.data(), "IMKH", 4);  // so a hikvision stream opens with its own header
        Play(seq, 1, 100, Frame(c.vendor, data, c.vendor == 1 ? 40 : 0));
        PlayInfo info;
        ASSERT_TRUE(Record(1, seq, info));
        EXPECT_EQ(info.nProviderType, c.provider) << "vendor " << c.vendor;
        // The type is checked in two places, because the stream's record keeps it and the player
        // is also constructed with it as its second argument.
        EXPECT_EQ(CallsOf(seq, "ctor")[0].vArgs[1], c.provider);
        ++seq;
    }
}

// The RTSP packaging of a camera's H.264: each access unit's NAL units as single packets or FU-A
// fragments of at most 1000 bytes, the marker bit on the last packet of each.
Bytes RtspPackaging(const std::vector<Bytes>& aus)
{
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    // The zero byte is appended as a char because a string literal would end at it. The length has
    // one byte, so the description must stay below 256 bytes: it has 51 here, which makes the
    // record 55 bytes long.
    const std::string record = std::string("$\xFF") + '\0' + char(sdp.size()) + sdp;
    Bytes out(record.begin(), record.end());
    uint16_t seq = 0;
    // Wraps one payload in a 4-byte interleaving prefix and a 12-byte RTP header. The prefix
    // length counts the RTP header but not the prefix itself, high byte first: a full fragment of
    // 2 + 999 bytes gives n = 1013, written as 3 and 245.
    auto packet = [&](uint32_t ts, bool marker, const Bytes& payload) {
        const size_t n = 12 + payload.size();
        const uint8_t head[16] = {'$',
                                  0,
                                  uint8_t(n >> 8),
                                  uint8_t(n),
                                  0x80,
                                  uint8_t((marker ? 0x80 : 0) | 96),
                                  uint8_t(seq >> 8),
                                  uint8_t(seq),
                                  uint8_t(ts >> 24),
                                  uint8_t(ts >> 16),
                                  uint8_t(ts >> 8),
                                  uint8_t(ts),
                                  1,
                                  2,
                                  3,
                                  4};
        // The counter lives outside the lambda, so packet numbers run on across NAL units and
        // pictures without a gap.
        ++seq;
        out.insert(out.end(), head, head + 16);
        out.insert(out.end(), payload.begin(), payload.end());
    };
    for (size_t f = 0; f < aus.size(); ++f) {
        const Bytes& au = aus[f];
        // Each pair holds the begin and the end of a NAL unit as offsets into the access unit,
        // with the end exclusive.
        std::vector<std::pair<size_t, size_t>> nals;  // after each start code, to the next
        for (size_t i = 0; i + 3 <= au.size(); ++i) {
            if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
                // A zero in front of 00 00 01 belongs to a four-byte start code and not to the
                // previous unit. For 0 0 1 A B 0 0 0 1 C the match at offset 6 closes the first
                // unit at 5, giving [3,5) and [9,10). The check for an earlier unit also keeps i -
                // 1 inside the buffer when the match is at offset 0.
                if (!nals.empty()) nals.back().second = i - (au[i - 1] == 0 ? 1 : 0);
                // The new unit is taken to run to the end of the buffer until a later start code
                // shortens it, so the last unit needs no extra step.
                nals.push_back({i + 3, au.size()});
                i += 2;
            }
        }
        // The description names a 90000 Hz clock, so 3600 ticks are 1/25 second. The packets of
        // one picture share this timestamp.
        const uint32_t ts = uint32_t(f * 3600);
        for (size_t k = 0; k < nals.size(); ++k) {
            const bool last = k + 1 == nals.size();
            Bytes nal(au.begin() + long(nals[k].first), au.begin() + long(nals[k].second));
            if (nal.size() <= 1000) {
                packet(ts, last, nal);
                continue;
            }
            // Starts at 1 because the NAL header byte is not sent as such: its bits travel in the
            // two fragment bytes. A unit of 2500 bytes is cut at 1, 1000 and 1999 into 999, 999
            // and 501 bytes.
            for (size_t at = 1; at < nal.size(); at += 999) {
                const size_t end = std::min(nal.size(), at + 999);
                // The first byte keeps the top three bits of the NAL header with type 28, the
                // second has the start bit, the end bit and the original type. A header of 0x65
                // becomes 0x7C followed by 0x85, 0x05 or 0x45. Units that reach this loop exceed
                // 1000 bytes and give at least two fragments, so no fragment has both bits.
                Bytes fu = {uint8_t((nal[0] & 0xE0) | 28),
                            uint8_t((at == 1 ? 0x80 : 0) | (end == nal.size() ? 0x40 : 0) | (nal[0] & 0x1F))};
                fu.insert(fu.end(), nal.begin() + long(at), nal.begin() + long(end));
                // The marker needs both conditions: the last unit of the picture and the last
                // fragment of that unit. With the first alone, each fragment of the last unit
                // would seem to end the picture.
                packet(ts, last && end == nal.size(), fu);
            }
        }
    }
    return out;
}

// A camera's stream in the RTSP packaging is a stream of the own kind: provider type 1, vendor name
// "zentro", the player and the stream data callback get the packaged bytes (the description record
// first), every picture once, whatever the block size.
TEST_F(MediaPathTest, RtspPackagingIsFedAsPackagedBytesUnderTheOwnVendorName)
{
    const std::vector<Bytes> aus = EncodeH264(12, 176, 144, 6);
    const Bytes stream = RtspPackaging(aus);
    // The fourth byte is the description's length, so this is the size of the whole first record:
    // 4 + 51 = 55 bytes.
    const size_t header = 4 + stream[3];
    int32_t seq = 20;
    // One byte at a time splits every prefix and header, 1316 bytes cuts at places unrelated to
    // the packets, and the full size delivers all pictures in one call. The results must not
    // differ, so each size gets a fresh stream and cleared records.
    for (size_t block : {size_t(1), size_t(1316), stream.size()}) {
        SCOPED_TRACE("block " + std::to_string(block));
        g_streamData.clear();
        g_first = {};
        ASSERT_EQ(AddStream(1, seq), 0);
        SetStreamData(seq);
        for (size_t at = 0; at < stream.size(); at += block) {
            const auto n = static_cast<int32_t>(std::min(block, stream.size() - at));
            ASSERT_EQ(MediaDataCallback(1, seq, 1, nullptr, 0, stream.data() + at, n, &VortaDllExt), 0);
        }
        EXPECT_EQ(g_first.calls, 1);
        EXPECT_EQ(g_first.provider, 1);
        const auto opens = CallsOf(seq, "openStream");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].vData, Bytes(stream.begin(), stream.begin() + long(header)));
        Bytes fed;
        for (const auto& c : CallsOf(seq, "inputData")) fed.insert(fed.end(), c.vData.begin(), c.vData.end());
        // One feed per picture is expected and the joined feeds equal the whole stream. The
        // description record therefore reaches the player twice: as the data of openStream and
        // again at the head of the first feed.
        EXPECT_EQ(CallsOf(seq, "inputData").size(), aus.size());
        EXPECT_EQ(fed, stream) << "the last packet ends the last picture";
        ASSERT_FALSE(g_streamData.empty());
        EXPECT_EQ(g_streamData[0].kind, 0);
        EXPECT_EQ(g_streamData[0].data, opens[0].vData);
        Bytes data;
        // Starts at 1 because entry 0 is the header block. The later blocks still join to the
        // complete stream, so the callback too sees the description record a second time.
        for (size_t i = 1; i < g_streamData.size(); ++i) {
            EXPECT_EQ(g_streamData[i].kind, 1);
            EXPECT_EQ(g_streamData[i].vendor, "zentro");
            data.insert(data.end(), g_streamData[i].data.begin(), g_streamData[i].data.end());
        }
        EXPECT_EQ(data, stream);
        ++seq;
    }
}

TEST_F(MediaPathTest, HikvisionHeaderTemplateOwnHeaderAndShortFirstBlock)
{
    LogCapture log;
    // Frames without a header of their own: the player gets the template.
    ASSERT_EQ(AddStream(1, 1), 0);
    // The frame has 10 bytes while the calls below claim blocks of 200, 40 and 41 bytes. The
    // claimed block length decides whether the stream opens, not the length of the frame.
    const Bytes plain = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    Play(1, 1, 200, Frame(1, plain, 0));
    auto open = CallsOf(1, "openStream");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].vArgs[0], 40);
    EXPECT_EQ(open[0].vData, Bytes(kTemplate, kTemplate + 40));
    EXPECT_TRUE(log.Has("pFrame->Reserved[0-3]:[0x0, 0x0, 0x1, 0xba]"));

    // Frames that begin with "IMKH": the frame's own header.
    ASSERT_EQ(AddStream(1, 2), 0);
    Bytes own(120, 0x5A);
    std::memcpy(own.data(), "IMKH", 4);
    Play(2, 1, 200, Frame(1, own, 40));
    open = CallsOf(2, "openStream");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].vData, Bytes(own.begin(), own.begin() + 40));
    const auto fed = CallsOf(2, "inputData");
    ASSERT_EQ(fed.size(), 1u);
    // The 40 header bytes go to openStream and must not be fed again, which leaves 120 - 40 = 80
    // bytes for the feed.
    EXPECT_EQ(fed[0].vData, Bytes(own.begin() + 40, own.end()));

    // A first block of 40 bytes or less keeps the stream waiting for its header.
    ASSERT_EQ(AddStream(1, 3), 0);
    Play(3, 1, 40, Frame(1, plain, 0));
    PlayInfo info;
    ASSERT_TRUE(Record(1, 3, info));
    EXPECT_EQ(info.pPlayer, nullptr);
    // Type 0 shows that the short block was turned away before the vendor was evaluated. The same
    // frame with one more claimed byte then opens the stream.
    EXPECT_EQ(info.nProviderType, 0);
    EXPECT_EQ(info.bWaitHeader, 1);
    Play(3, 1, 41, Frame(1, plain, 0));
    EXPECT_EQ(CallsOf(3, "openStream").size(), 1u);
}

TEST_F(MediaPathTest, EmbeddedVendorHeadersAreRemovedBeforeFeeding)
{
    ASSERT_EQ(AddStream(1, 1), 0);
    SetStreamData(1);
    Bytes payload;
    // Neighbouring bytes differ by 3 modulo 256, so the payload cannot contain the "4HKH" mark by
    // chance and lose bytes that belong to it.
    for (int i = 0; i < 300; ++i) payload.push_back(static_cast<uint8_t>(i * 3 + 1));
    Bytes frame(40, 0);
    std::memcpy(frame.data(), "IMKH", 4);
    Bytes embedded(40, 0x00);
    std::memcpy(embedded.data(), "4HKH", 4);
    frame.insert(frame.end(), payload.begin(), payload.begin() + 100);
    frame.insert(frame.end(), embedded.begin(), embedded.end());
    frame.insert(frame.end(), embedded.begin(), embedded.end());  // two in a row: same position tested again
    frame.insert(frame.end(), payload.begin() + 100, payload.end());
    Play(1, 1, 1000, Frame(1, frame, 40));
    const auto fed = CallsOf(1, "inputData");
    ASSERT_EQ(fed.size(), 1u);
    // The frame has 40 + 100 + 40 + 40 + 200 = 420 bytes. Without its own header and the two
    // embedded ones, 300 remain, which is exactly the payload.
    EXPECT_EQ(fed[0].vArgs[0], static_cast<int64_t>(frame.size() - 40 - 80));
    EXPECT_EQ(fed[0].vData, payload);
    // One header block and one data block: the callback gets the frame after the embedded headers
    // are gone, the same bytes as the player.
    ASSERT_EQ(g_streamData.size(), 2u);
    EXPECT_EQ(g_streamData[0].kind, 0);
    EXPECT_EQ(g_streamData[0].vendor, "hikvision");
    EXPECT_EQ(g_streamData[1].data, payload);
    EXPECT_EQ(g_streamData[1].vendor, "hikvision");
}

TEST_F(MediaPathTest, ProviderTypeThreeIsFedIn188BytePieces)
{
    ASSERT_EQ(AddStream(1, 1), 0);
    SetStreamData(1);
    // 400 bytes split into 188, 188 and 24: the rest goes out as a short piece without padding.
    // The stream data callback is not affected by the split and gets the 400 bytes in one block.
    Bytes data(400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    Play(1, 1, 400, Frame(3, data, 0));
    const auto fed = CallsOf(1, "inputData");
    ASSERT_EQ(fed.size(), 3u);
    EXPECT_EQ(fed[0].vArgs[0], 188);
    EXPECT_EQ(fed[1].vArgs[0], 188);
    EXPECT_EQ(fed[2].vArgs[0], 24);
    EXPECT_EQ(fed[2].vData, Bytes(data.begin() + 376, data.end()));
    EXPECT_TRUE(CallsOf(1, "setWholeFrameInput").empty()) << "pieces are no whole frames";
    ASSERT_EQ(g_streamData.size(), 2u);
    EXPECT_EQ(g_streamData[1].vendor, "h3c");
    EXPECT_EQ(g_streamData[1].data.size(), 400u);
}

TEST_F(MediaPathTest, FlowControlThresholds)
{
    ASSERT_EQ(AddStream(1, 1), 0);
    // Media type 2 opens the player with the 102,400,000-byte buffer that the steps below
    // calculate with. The journal is cleared afterwards so that the core calls are counted from
    // zero.
    Play(1, 2, 100, Frame(0, Bytes(100, 1), 0));
    VSIM_ClearJournal();
    const struct {
        int64_t nFree;
        uint8_t bPausedAfter;
        size_t nPauses, nResumes;  // core calls so far
    } steps[] = {{60000000, 0, 0, 0}, {51200001, 0, 0, 0}, {51200000, 1, 1, 0}, {70000000, 1, 1, 0},
                 {81920000, 1, 1, 0}, {81920001, 0, 1, 1}, {60000000, 0, 1, 1}, {51200000, 1, 2, 1}};
    for (auto s : steps) {
        // The player reports the bytes it still holds, so the wanted free space is subtracted from
        // the buffer size of 102,400,000.
        CLumoScript::SetResult("getSourceBufferRemain", 0x61A8000 - s.nFree);
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayInfo& info = VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 1});
        FlowControl(1, 1, &info, 100);
        EXPECT_EQ(info.bFlowPaused, s.bPausedAfter) << "free " << s.nFree;
        EXPECT_EQ(info.nMaxDataLen, 0x300000);
        EXPECT_EQ(CoreCalls("PauseRecordStreamBySeq").size(), s.nPauses) << "free " << s.nFree;
        EXPECT_EQ(CoreCalls("ResumeRecordStreamBySeq").size(), s.nResumes) << "free " << s.nFree;
    }
}

// The media path on the platform's own record streams, with the scripted player.
class MediaPathPlatformTest : public PlatformExtTest {};

// A program stream playback is flow-controlled with every block, also one that completes no frame
// (the platform cuts record blocks anywhere): the block after which the player has 40,000,000 bytes
// free pauses the stream, not the playback timer's next tick.
TEST_F(MediaPathPlatformTest, AProgramStreamPlaybackIsPausedByTheBlockThatFilledThePlayer)
{
    const Bytes ps = RecordFileBytes(s_h, "cam-201", 1);
    ASSERT_GT(ps.size(), 200000u);
    // A video packet well after the start, long enough to cut a few bytes out of its payload.
    size_t p = 100000;
    auto longVideoPacket = [&](size_t i) {
        // Looks for the start code of a video packet with stream id 0xE0 and a 16-bit length above
        // 64. With its 6 leading bytes such a packet has at least 71 bytes, so the cut from p + 20
        // to p + 28 lies inside it.
        return ps[i] == 0 && ps[i + 1] == 0 && ps[i + 2] == 1 && ps[i + 3] == 0xE0 && (ps[i + 4] << 8 | ps[i + 5]) > 64;
    };
    while (p + 64 < ps.size() && !longVideoPacket(p)) ++p;
    ASSERT_LT(p + 64, ps.size());
    ASSERT_EQ(AddStream(s_h, 1), 0);
    // Feeds the bytes from the first offset up to but excluding the second as one block of media
    // type 2.
    auto feed = [&](size_t from, size_t to) {
        return MediaDataCallback(s_h, 1, 2, nullptr, 0, ps.data() + from, static_cast<int32_t>(to - from),
                                 &VortaDllExt);
    };
    auto frames = [&] {
        PlayInfo info;
        EXPECT_TRUE(Record(s_h, 1, info));
        const auto methods = CLumoScript::Methods(static_cast<int32_t>(info.nPort));
        return std::count(methods.begin(), methods.end(), "inputData");
    };
    ASSERT_EQ(feed(0, p + 20), 0);
    const auto fedBefore = frames();
    // A player must exist before the small block comes, since flow control asks it for its buffer
    // level. The first block therefore contains the file from its start, with complete frames in
    // it.
    ASSERT_GT(fedBefore, 0);
    EXPECT_TRUE(CoreCalls("PauseRecordStreamBySeq").empty());
    // 40,000,000 free bytes lie below the pause limit of 51,200,000. The value is set after the
    // first block, so the pause can come from the 8-byte block alone.
    CLumoScript::SetResult("getSourceBufferRemain", 0x61A8000 - 40000000);
    ASSERT_EQ(feed(p + 20, p + 28), 0);
    EXPECT_EQ(frames(), fedBefore) << "the block completes no frame";
    EXPECT_EQ(CoreCalls("PauseRecordStreamBySeq").size(), 1u);
}

TEST_F(MediaPathTest, CallbackRefusesUnknownStreamsAndReportsParserInputErrors)
{
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // No stream 404 was added, so the callback returns -1. The negative length further down is
    // refused with the same value although its stream exists.
    EXPECT_EQ(MediaDataCallback(1, 404, 1, nullptr, 0, block, 8, &VortaDllExt), -1);
    ASSERT_EQ(AddStream(1, 1), 0);
    EXPECT_EQ(MediaDataCallback(1, 1, 1, nullptr, 0, block, -5, &VortaDllExt), -1);
    // A zero-length live block goes to the parser and yields nothing.
    MediaDataCallback(1, 1, 1, nullptr, 0, nullptr, 0, &VortaDllExt);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
    // Bytes no format explains: once recognition gives up, the block is reported as not handled.
    const Bytes noise(256 * 1024, 0xEE);
    // Recognition may take several blocks before it gives up, so up to 12 blocks of 256 KiB, 3 MiB
    // in all, are offered. The loop ends at the first non-zero result, and that must be -1.
    int32_t last = 0;
    for (int i = 0; i < 12 && last == 0; ++i) {
        last = MediaDataCallback(1, 1, 1, nullptr, 0, noise.data(), static_cast<int32_t>(noise.size()), &VortaDllExt);
    }
    EXPECT_EQ(last, -1);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
}

class FragmentTest : public MediaPathTest {
protected:
    // The clip is encoded once for the whole suite and shared by its tests, which must therefore
    // treat it as read-only. The per-test setup of the base fixture still runs.
    static void SetUpTestSuite() { s_clip = EncodeH264(3, 352, 288, 25); }
    static std::vector<Bytes> s_clip;
};
std::vector<Bytes> FragmentTest::s_clip;

TEST_F(FragmentTest, ParameterSetsAndFragmentsMakeExactlyOneFrame)
{
    ASSERT_EQ(s_clip.size(), 3u);
    CH264FragmentAssembler fragments;
    const auto packets = FragmentAccessUnit(s_clip[0], 64);
    ASSERT_GE(packets.size(), 5u);  // SPS, PPS, first, middle(s), last
    int frames = 0;
    ZSP_FRAME f{};
    for (size_t i = 0; i < packets.size(); ++i) {
        // A fresh record for each packet keeps leftovers of an earlier call out of the result; the
        // completed one is copied to f for the checks below.
        ZSP_FRAME out{};
        if (fragments.Reassemble(packets[i].data(), static_cast<uint32_t>(packets[i].size()), &out)) {
            ++frames;
            f = out;
            // The parameter sets and the earlier fragments must be held back: a frame may come out
            // with the last packet and not before.
            EXPECT_EQ(i, packets.size() - 1);
        }
    }
    ASSERT_EQ(frames, 1);
    EXPECT_EQ(f.nFrameType, 1u);
    EXPECT_EQ(f.nFrameSubType, 0u);
    EXPECT_EQ(f.nEncodeType, 4u);
    EXPECT_EQ(f.nStreamType, 4u);
    EXPECT_EQ(f.nFrameRate, 25u);
    EXPECT_EQ(f.nWidth, 352u);
    EXPECT_EQ(f.nHeight, 288u);
    EXPECT_EQ(f.nSequence, 0u);
    EXPECT_EQ(f.nVendor, 0u);
    EXPECT_EQ(f.nHeaderLen, 0u);
    // The next check reads four bytes, so the length is asserted first. The frame must begin with
    // a three-byte start code and the sequence parameter set (0x67), which arrived in a packet of
    // its own.
    ASSERT_GE(f.nFrameLen, 5u);
    EXPECT_EQ(Bytes(f.pFrameData, f.pFrameData + 4), (Bytes{0, 0, 1, 0x67}));

    // The next access unit is a P frame with the next frame number.
    int pFrames = 0;
    for (const auto& p : FragmentAccessUnit(s_clip[1], 64)) {
        ZSP_FRAME out{};
        if (fragments.Reassemble(p.data(), static_cast<uint32_t>(p.size()), &out)) {
            ++pFrames;
            EXPECT_EQ(out.nFrameSubType, 1u);
            EXPECT_EQ(out.nSequence, 1u);
        }
    }
    EXPECT_EQ(pFrames, 1);
}

TEST_F(FragmentTest, AFrameLargerThanTheAreaIsDroppedWhole)
{
    LogCapture log;
    CH264FragmentAssembler fragments;
    ZSP_FRAME out{};
    // 0x7C marks a fragment; 0x85, 0x05 and 0x45 make it the first, a middle and the last one of
    // the same unit. resize keeps these two bytes and fills up the rest.
    Bytes first = {0x7C, 0x85};
    first.resize(600 * 1024, 0x11);
    Bytes middle = {0x7C, 0x05};
    middle.resize(600 * 1024, 0x22);
    const Bytes last = {0x7C, 0x45, 0x33, 0x44};
    EXPECT_FALSE(fragments.Reassemble(first.data(), static_cast<uint32_t>(first.size()), &out));
    EXPECT_FALSE(fragments.Reassemble(middle.data(), static_cast<uint32_t>(middle.size()), &out));
    EXPECT_FALSE(fragments.Reassemble(last.data(), static_cast<uint32_t>(last.size()), &out));
    // The first piece of 600 KiB fits, the second brings the sum to about 1200 KiB and passes the
    // limit of 1,048,576 bytes. The last fragment must neither log the drop again nor deliver a
    // truncated frame.
    EXPECT_EQ(log.Count("exceeds 1048576 bytes, dropped"), 1u);
    // Reassembly starts again with the next frame.
    int frames = 0;
    for (const auto& p : FragmentAccessUnit(s_clip[0], 64)) {
        if (fragments.Reassemble(p.data(), static_cast<uint32_t>(p.size()), &out)) ++frames;
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(out.nSequence, 0u);
}

TEST_F(MediaPathTest, ReassembledHikvisionFrameOpensLikeAParsedOne)
{
    LogCapture log;
    ASSERT_EQ(AddStream(1, 1), 0);
    SetStreamData(1);
    Bytes own(120, 0x5A);
    std::memcpy(own.data(), "IMKH", 4);
    const ZSP_FRAME f = Frame(1, own, 40);
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        // This goes through PlayFrame and not PlayFrameEx as the Play helper does, with the
        // received block and the frame record as separate arguments that name the same bytes here.
        PlayFrame(1, 1, 1, own.data(), 120, &VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 1}), &f, &VortaDllExt);
    }
    EXPECT_TRUE(log.Has("pFrame->Reserved[0] = 1, pPlayInfo->nProviderType = 2"));
    EXPECT_TRUE(log.Has("[STREAME_REALTIME]openStream = 1"));
    // A reassembled frame of vendor 1 takes the opening that logs with brackets, as a parsed one
    // does. The text without brackets belongs to the opening that the type-18 test below expects
    // for vendor 0.
    EXPECT_FALSE(log.Has("STREAME_REALTIME setStreamOpenMode"));
    ASSERT_FALSE(g_streamData.empty());
    EXPECT_EQ(g_streamData[0].kind, 0);
    EXPECT_EQ(g_streamData[0].vendor, "hikvision");
    EXPECT_EQ(g_streamData[0].data, Bytes(own.begin(), own.begin() + 40));
}

TEST_F(FragmentTest, TypeEighteenStreamReachesThePlayerAsRawFrames)
{
    LogCapture log;
    ASSERT_EQ(AddStream(1, 1), 0);
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        // The device type selects the reassembly path, so it has to be set before the first block
        // arrives.
        VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 1}).nDeviceType = 18;
    }
    SetStreamData(1);
    Bytes lastBlock;
    // Some devices wrap each packet in a 32-byte VOVU header and an 8-byte trailer.
    for (const auto& p : FragmentAccessUnit(s_clip[0], 64)) {
        Bytes wrapped(32, 0);
        std::memcpy(wrapped.data(), "VOVU", 4);
        wrapped.insert(wrapped.end(), p.begin(), p.end());
        wrapped.insert(wrapped.end(), 8, 0);
        // Overwritten in each round, so after the loop it holds the wrapped packet that completed
        // the frame, with its header and trailer still on.
        lastBlock = wrapped;
        EXPECT_EQ(
            MediaDataCallback(1, 1, 1, nullptr, 0, wrapped.data(), static_cast<int32_t>(wrapped.size()), &VortaDllExt),
            0);
    }
    const auto ctor = CallsOf(1, "ctor");
    ASSERT_EQ(ctor.size(), 1u);
    EXPECT_EQ(ctor[0].vArgs[1], 1);
    // The header callback of a reassembled stream gets the received block that completed the frame.
    ASSERT_FALSE(g_streamData.empty());
    EXPECT_EQ(g_streamData[0].kind, 0);
    EXPECT_EQ(g_streamData[0].vendor, "zentro");
    EXPECT_EQ(g_streamData[0].data, lastBlock);
    const auto fed = CallsOf(1, "inputData");
    ASSERT_EQ(fed.size(), 1u);
    // The player's data begins with a start code and the parameter set, so the wrapper was taken
    // off before reassembly, although the header callback above got the block with it.
    EXPECT_EQ(Bytes(fed[0].vData.begin(), fed[0].vData.begin() + 4), (Bytes{0, 0, 1, 0x67}));
    EXPECT_TRUE(log.Has("pFrame->Reserved[0] = 0, pPlayInfo->nProviderType = 1"));
    EXPECT_TRUE(log.Has("STREAME_REALTIME setStreamOpenMode = 1"));
    EXPECT_TRUE(log.Has("STREAME_REALTIME openStream = 1"));
    EXPECT_EQ(ParserOf(1, 1), 0);  // the fragment path does not use the stream parser
}

// Out of memory, no exception may leave for the core SDK's thread or the application.
TEST_F(FragmentTest, OutOfMemoryFailsWithTheDocumentedResultAndRecovers)
{
    // The player cannot be created: the stream waits, and the next frame creates it.
    ASSERT_EQ(AddStream(1, 1), 0);
    {
        // Without a timer to rearm, the player is the frame's first allocation.
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 1}).timer.Reset();
    }
    const Bytes data(100, 0x11);
    {
        // The data is built before this scope and the checks run after it, so allocations fail
        // during the feeding alone and not in the test's own code.
        FailingAllocations fail(1);
        Play(1, 1, 100, Frame(0, data, 0));
    }
    PlayInfo info;
    ASSERT_TRUE(Record(1, 1, info));
    EXPECT_EQ(info.pPlayer, nullptr);
    EXPECT_EQ(info.bWaitHeader, 1);
    Play(1, 1, 100, Frame(0, data, 0));
    // One feed for two frames: the frame that met the failed allocation is lost and not kept for
    // later.
    EXPECT_EQ(CallsOf(1, "inputData").size(), 1u);

    // The 1 MiB reassembly area of a type-18 stream: its packets are dropped until there is memory.
    ASSERT_EQ(AddStream(1, 2), 0);
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 2}).nDeviceType = 18;
    }
    const auto packets = FragmentAccessUnit(s_clip[0], 64);
    {
        FailingAllocations fail(kFragBufData);
        for (const auto& p : packets) {
            // The result stays 0 although the packets are dropped: a lack of memory is not
            // reported as a block that was not handled.
            EXPECT_EQ(MediaDataCallback(1, 2, 1, nullptr, 0, p.data(), static_cast<int32_t>(p.size()), &VortaDllExt),
                      0);
        }
    }
    ASSERT_TRUE(Record(1, 2, info));
    EXPECT_EQ(info.pPlayer, nullptr);
    // The complete access unit is sent again, parameter sets included, and must give exactly one
    // frame with nothing left over from the failed attempt.
    for (const auto& p : packets) {
        MediaDataCallback(1, 2, 1, nullptr, 0, p.data(), static_cast<int32_t>(p.size()), &VortaDllExt);
    }
    EXPECT_EQ(CallsOf(2, "inputData").size(), 1u);

    // A picture size from stream data too large for memory: the capture fails with 1022.
    CLumoScript::SetPictureSize(20000, 20000);
    const std::string path = ::testing::TempDir() + "/never.bmp";
    {
        // 20000 x 20000 is 400,000,000 pixels, far beyond the 1 MiB set here even at one byte
        // each. The capture uses stream 1, which got its player in the first part of this test.
        FailingAllocations fail(1 << 20);
        EXPECT_EQ(VORTA_PicCapture(1, 1, 0, path.c_str()), VORTA_EXT_E_PICTURE);
    }
}

}  // namespace
