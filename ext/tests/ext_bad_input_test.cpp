// Every export of the extension with bad input, on the embedded platform and the real player: null
// pointers, unknown handles and sequence numbers, unknown and oversized camera ids, file names of 260
// bytes and more, negative and huge lengths, out-of-range speeds, channels, formats and percentages.
// Each call gives the code its header documents, nothing crashes (the sanitizer builds run this too,
// LSan included) and nothing stays in any registry afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/tests/EmulatorSession.h"
#include "core/PDLLVortaExt.h"
#include "core/tests/RegistryProbe.h"
#include "playback/PlaybackService.h"

namespace {

// Stands for a sequence number nobody was given. The rows that use it only hold as long as no
// stream of the session counts up to this value.
constexpr int32_t kNoSeq = 777777;
// Short form of the header's code, for the table rows. The rows below pin the limit from both
// sides: a resulting name of 259 bytes is taken, one of 260 is refused with this code.
constexpr int32_t kNameLong = VORTA_EXT_E_FILE_NAME_LONG;
// Past every record of the platform: a download by time over [1, kRecordEnd) would find some.
constexpr uint64_t kRecordEnd = 4000000000ull;

// One row of a table: a call that is put off until RunTable runs it, and the result it has to
// give. Building the table therefore calls nothing, and the rows take effect in the order they are
// listed.
struct Case {
    std::string name;  // starts with the export's name (without VORTA_), then what is wrong
    // The lambdas mostly capture by reference, so every local they name has to outlive the table
    // and is read as it stands when the row runs, not when the row was written.
    std::function<int32_t()> call;
    // Usually the code the export returns. Rows that also look at an output fold both checks into
    // one number, 0 for good and something else for bad, and then want 0.
    int32_t want;
};

// The names of the functions include/Vorta_Ext.h exports, without the VORTA_ prefix.
std::set<std::string> HeaderExports()
{
    // The header is read as text at run time from the path in VORTA_EXT_HEADER. If it can't be
    // opened, the text is empty and so is the set; the caller's check on the number of exports is
    // what turns that into a failure.
    std::ifstream in(VORTA_EXT_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::set<std::string> names;
    // A plain text match, so a declaration counts only when it is written on one line with exactly
    // these single spaces and an int32_t result. An export declared in another shape would be
    // missed here and show up only as a wrong total.
    const std::string decl = "VORTA_EXT_API int32_t VORTA_";
    // Each round starts the next search behind the prefix it has just handled, so the loop moves
    // forward and ends when find gives npos.
    for (size_t at = s.find(decl); at != std::string::npos; at = s.find(decl, at)) {
        at += decl.size();
        // Walks to the end of the identifier. The cast to unsigned char is needed because isalnum
        // is undefined for a negative char, which a non-ASCII byte in the header could give.
        size_t end = at;
        while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) ++end;
        // For "VORTA_EXT_API int32_t VORTA_InitExt(" the name stored is "InitExt", the same form
        // the case names start with. A name declared twice is held once.
        names.insert(s.substr(at, end - at));
    }
    return names;
}

// Runs the rows in order against whatever state the earlier ones left. With pCovered it also notes
// which exports were called; the tables for open streams leave it out because only the first test
// checks coverage.
void RunTable(const std::vector<Case>& cases, std::set<std::string>* pCovered = nullptr)
{
    for (const Case& c : cases) {
        // Puts the name of the row on any failure reported while its call runs, also one raised
        // deeper inside a helper.
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one wrong code doesn't hide the rows after it. The macro
        // evaluates the call once.
        EXPECT_EQ(c.call(), c.want) << c.name;
        // The key is the text before the first space: "GetVolume null out" counts for GetVolume. A
        // name without a space is taken whole, since find then gives npos. A comma or colon
        // straight after the export's name would end up in the key and leave the export uncovered.
        if (pCovered != nullptr) pCovered->insert(c.name.substr(0, c.name.find(' ')));
    }
}

// Builds a request that is valid in form, so that a row fails only for the one thing it spoils.
// Both times stay 0; the by-file rows choose the record file with nSource, where 1 is found and
// 9999 is not.
VORTA_PLAYBACK_REQUEST PlaybackRequest(const char* szCameraId, int32_t nSource)
{
    VORTA_PLAYBACK_REQUEST req{};
    // snprintf cuts an id that is too long and still ends it with a zero byte, so this helper
    // can't make an unterminated id. The test that needs one fills the field by hand.
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nFlag = 1;
    req.nSource = nSource;
    return req;
}

// Does nothing, but has to be a real function: a null callback means removal and gives 0, so only
// with a callback present does a period of 0 get refused with 1009.
void OnPos(int32_t, int32_t, uint32_t, int32_t, void*) {}

// All tests share one login, which is made once for the suite, while the registries are checked
// around each test. A test therefore has to stop every stream it opens before it returns, or its
// own TearDown reports it.
class BadInputTest : public ::testing::Test {
protected:
    // Asserts nothing itself; a login that failed is caught by the check on s_h in SetUp.
    static void SetUpTestSuite() { s_h = LoginDefaultPlatform(); }
    static void TearDownTestSuite()
    {
        // The session is closed while the library is still up, and only then is the library shut
        // down.
        VORTA_Logout(s_h);
        VORTA_Cleanup();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs its tables with
        // a handle that was never given.
        ASSERT_GT(s_h, 0);
        // Checking before as well as after tells something left over from earlier apart from
        // something this test leaves behind.
        registry_probe::ExpectNothingHeld("before the test");
    }
    // Runs even after an ASSERT has ended the body early, so a stream left open by such an exit is
    // reported as well, next to the failure that caused it.
    void TearDown() override { registry_probe::ExpectNothingHeld("after the test"); }

    // A live stream of cam-101 whose player exists (its first frame has arrived).
    int32_t OpenLiveWithPlayer()
    {
        // Returns the sequence number of the open stream, or 0 if the start was refused. Callers
        // have to check for a number above 0 and stop the stream themselves.
        VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
        int32_t seq = 0;
        if (VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000) != 0) return 0;
        // The start can return before the player is there, so this polls the map. The lock lives
        // only for one evaluation of the lambda and is free between attempts, which lets the
        // thread that creates the player get at the map.
        const bool bPlayer = WaitUntil([&] {
            nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
            auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{s_h, seq});
            // An entry in the map is not enough: it can be there with a null pPlayer, and the rows
            // that follow need the player itself.
            return it != VortaDllExt.m_mapSeqToPlayer.end() && it->second.pPlayer != nullptr;
        });
        // EXPECT, because ASSERT can't be used in a function that returns a value. The number is
        // returned even if no player came, so the caller still knows which stream to stop.
        EXPECT_TRUE(bPlayer);
        return seq;
    }

    // Static, since the login is made in SetUpTestSuite, before any fixture object exists. It is
    // the one handle used by all the tests.
    static int32_t s_h;
    // Far longer than the 64-byte id field of the request structures. It goes to the exports that
    // take the id as a plain string, where it has to come back as an unknown camera or as nothing
    // to close.
    const std::string m_id300 = std::string(300, 'c');
    // 5 + 300 + 4 = 309 bytes in all; the 300 in the case names is the run of letters. A single
    // path component of this length is also more than Linux file systems usually take, so such a
    // file can't exist and can't be created either.
    const std::string m_name300 = "/tmp/" + std::string(300, 'n') + ".dat";
    // 5 + 255 = 260 bytes. The last component is 255 bytes, which common Linux file systems still
    // accept, so a refusal comes from the extension's own limit and an export without that limit
    // can really create the file.
    const std::string m_name260 = "/tmp/" + std::string(255, 'n');  // 260 bytes, the longest file name
    // Short enough for every length check, so a call given this path gets as far as opening the
    // file and fails there because the directory doesn't exist.
    const std::string m_missingDir = "/tmp/vorta-no-such-dir/x/y.dat";
};
// 0 counts as not logged in: SetUp demands a value above it.
int32_t BadInputTest::s_h = 0;

// Without any stream: every export once or more with what it must refuse. The table also proves it
// names every export of the header.
TEST_F(BadInputTest, EveryExportRefusesBadInputWithItsDocumentedCode)
{
    // A handle the suite never logged in with. Being close to the real one, it looks plausible and
    // has to be refused by lookup, not by its range.
    const int32_t h = s_h, hBad = s_h + 99;
    // Places for results that the rows don't look at. They only have to be valid pointers, so that
    // another argument is the reason for the refusal.
    int32_t seq = -5, n = 0;
    // uKeep holds a recognisable value that the GetDownloadPos row expects to find again: with an
    // unknown seq that export returns 0, so only the untouched 4242 shows that nothing was
    // written.
    uint32_t u = 0, uKeep = 4242;
    // Starts at a value other than 0, because the IsLocalPlay row wants to see a 0 written for an
    // unknown seq.
    uint8_t b = 7;
    int32_t color[4] = {0};
    int64_t t64 = 0;
    double d = 0;
    uint64_t times[2] = {0};
    // 16 bytes, the size the null-buffer row claims too. The row with size -5 passes this real
    // buffer, so that the negative size is what has to be refused.
    char buf[16];
    // Not a window, only a pointer that isn't null. It keeps the window from being the reason for
    // a refusal: StartPlaybackByLocal, for example, answers a null window with 34. Every row that
    // passes it has to fail before anything is drawn.
    const HWND wnd = reinterpret_cast<HWND>(0x77);
    // The first request is good and serves the rows that spoil another argument. The other two are
    // well formed but name a camera the platform doesn't know and one that is offline, which give
    // two different codes.
    const VORTA_REALPLAY_REQUEST live = LiveRequest("cam-101"), unknownCam = LiveRequest("cam-999"),
                                 offline = LiveRequest("cam-103");
    VORTA_REALPLAY_REQUEST unterminated{};
    // Fills the id up to its last byte and leaves no terminator. Code that treated the field as an
    // ordinary C string would read on past its end, which the address sanitizer can show.
    std::memset(unterminated.szCameraId, 'c', sizeof unterminated.szCameraId);
    // pbFile is usable as it stands and serves the rows with a null seq or an unknown handle; the
    // other two go wrong at the record file and at the camera.
    const VORTA_PLAYBACK_REQUEST pbFile = PlaybackRequest("cam-101", 1), pbNoFile = PlaybackRequest("cam-101", 9999),
                                 pbUnknown = PlaybackRequest("cam-999", 1);
    VORTA_PLAYBACK_REQUEST pbBackwards = PlaybackRequest("cam-101", 0);
    // Start lies after end, and both are large ordinary values, so it is their order that gets
    // refused and not a zero or a missing time.
    pbBackwards.nStartTime = 2000000000;
    pbBackwards.nEndTime = 1000000000;
    VORTA_RECORD_FILE_ENTRY file{};
    // Record file 1 of cam-101 can be found, so the rows that use it fail for the name, the format
    // or the pointer they spoil.
    file.nIndex = 1;
    VORTA_RECORD_FILE_ENTRY noFile{};
    noFile.nIndex = 9999;
    VORTA_TALK_REQUEST talk{};
    // The camera exists, so the answer is that talk isn't supported, not that the camera is
    // unknown. The request after it covers the unknown camera.
    snprintf(talk.szCameraId, sizeof talk.szCameraId, "%s", "cam-102");  // no talk on this camera
    VORTA_TALK_REQUEST talkUnknown{};
    snprintf(talkUnknown.szCameraId, sizeof talkUnknown.szCameraId, "%s", "cam-999");
    // Present only so that the null camera, the null seq and the long id are what InviteCallExt
    // refuses; the row for null audio leaves it out.
    const int32_t audio[3] = {2, 16, 8000};
    VORTA_TASK_REQUEST task{};
    // A negative count has to be refused before it is used as a size: converted to an unsigned
    // type, -1 would become an enormous number of windows to read.
    task.nWindowCount = -1;
    // Left zeroed, as the only row that passes it is refused for its null id.
    VORTA_PTZ_PARAM ptz{};
    // The length SetOsdTxtEx refuses with a code of its own, 1009003, where a negative percentage
    // or a null font gives the plain 1009.
    const std::string text256(256, 't');
    // These pointers look into strings of the fixture, which live as long as the test, so the rows
    // can use them at any time.
    const char* id300 = m_id300.c_str();
    const char* name300 = m_name300.c_str();
    const char* name260 = m_name260.c_str();
    // 5 + 251 = 256 bytes, so the base passes by itself. It is the name of the first partition,
    // 256 + 4 = 260, that is refused. The second test has the counterpart that is one byte shorter
    // and accepted.
    const std::string base256 = "/tmp/" + std::string(251, 'b');  // "_(1)" makes 260 bytes
    // A valid buffer, so that the length of -1 is the only thing wrong in its row.
    const uint8_t alarm[8] = {0};

    // The rows run top to bottom on one session, and none may leave a stream open, even where 0 is
    // wanted. Most rows with a null output pass kNoSeq as well, which pins the order of the
    // checks: GetVolume gives 1009 for the null pointer and -1 once the pointer is good, so the
    // pointer is looked at before the seq. StopDownloadRecordAndGetFileNum differs: with both
    // wrong it reports the seq. Keep the codes as they are, even where similar exports disagree,
    // since callers see them.
    std::vector<Case> cases = {
        // lifecycle
        {"InitExt again", [] { return VORTA_InitExt(); }, 0},
        // real-play
        {"StartRealplay null seq", [&] { return VORTA_StartRealplay(h, nullptr, &live, wnd, 1000); }, 1009},
        {"StartRealplay null request", [&] { return VORTA_StartRealplay(h, &seq, nullptr, wnd, 1000); }, 1009},
        {"StartRealplay unknown handle", [&] { return VORTA_StartRealplay(hBad, &seq, &live, wnd, 1000); },
         VORTA_ERR_INVALID_HANDLE},
        {"StartRealplay unknown camera", [&] { return VORTA_StartRealplay(h, &seq, &unknownCam, wnd, 1000); },
         VORTA_ERR_NO_CAMERA},
        {"StartRealplay camera id of 64 bytes without end",
         [&] { return VORTA_StartRealplay(h, &seq, &unterminated, wnd, 1000); }, VORTA_ERR_NO_CAMERA},
        {"StartRealplay offline camera", [&] { return VORTA_StartRealplay(h, &seq, &offline, wnd, 1000); },
         VORTA_ERR_CHANNEL_OFFLINE},
        {"StartRealplay negative timeout, unknown camera",
         [&] { return VORTA_StartRealplay(h, &seq, &unknownCam, wnd, -1); }, VORTA_ERR_NO_CAMERA},
        {"StartRealplayPreview null seq", [&] { return VORTA_StartRealplayPreview(h, nullptr, &live, 1, wnd, 1000); },
         1009},
        {"StartRealplayPreview unknown camera",
         [&] { return VORTA_StartRealplayPreview(h, &seq, &unknownCam, 1, wnd, 1000); }, VORTA_ERR_NO_CAMERA},
        {"StartRealplayAsync null id", [&] { return VORTA_StartRealplayAsync(h, nullptr, &live, wnd); }, 1009},
        {"StartRealplayAsync null request", [&] { return VORTA_StartRealplayAsync(h, &u, nullptr, wnd); }, 1009},
        {"StartRealplayWithCallback null seq",
         [&] { return VORTA_StartRealplayWithCallback(h, nullptr, &live, wnd, nullptr, nullptr, 1000); }, 1009},
        {"StartRealplayWithCallback unknown camera",
         [&] { return VORTA_StartRealplayWithCallback(h, &seq, &unknownCam, wnd, nullptr, nullptr, 1000); },
         VORTA_ERR_NO_CAMERA},
        {"StartRealplayEx null request", [&] { return VORTA_StartRealplayEx(h, &seq, nullptr, wnd, 1, 1000); }, 1009},
        {"StartRealplayEx unknown handle", [&] { return VORTA_StartRealplayEx(hBad, &seq, &live, wnd, 1, 1000); },
         VORTA_ERR_INVALID_HANDLE},
        {"GetRealYUVStream null seq", [&] { return VORTA_GetRealYUVStream(h, nullptr, &live, nullptr, nullptr, 1000); },
         1009},
        {"GetRealYUVStream unknown camera",
         [&] { return VORTA_GetRealYUVStream(h, &seq, &unknownCam, nullptr, nullptr, 1000); }, VORTA_ERR_NO_CAMERA},
        {"StopRealplayBySeq unknown seq", [&] { return VORTA_StopRealplayBySeq(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"StopRealplayBySeq unknown handle", [&] { return VORTA_StopRealplayBySeq(hBad, 1, 100); },
         VORTA_ERR_INVALID_HANDLE},
        {"CloseRealYUVStreamBySeq negative seq", [&] { return VORTA_CloseRealYUVStreamBySeq(h, -1, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"StopRealplayBySeqAsync unknown seq (reported later)", [&] { return VORTA_StopRealplayBySeqAsync(h, kNoSeq); },
         0},
        {"SetRealPlayResultCallback null", [] { return VORTA_SetRealPlayResultCallback(nullptr, nullptr); }, 0},
        {"SetStopRealPlayResultCallback null", [] { return VORTA_SetStopRealPlayResultCallback(nullptr, nullptr); }, 0},
        {"ChangePlayWndBySeq unknown seq", [&] { return VORTA_ChangePlayWndBySeq(h, kNoSeq, wnd); }, -1},
        // player controls, no such stream
        {"OpenAudio unknown seq", [&] { return VORTA_OpenAudio(h, kNoSeq, 1); }, -1},
        {"OpenAudioShare unknown seq", [&] { return VORTA_OpenAudioShare(h, kNoSeq, 1); }, -1},
        {"GetVolume null out", [&] { return VORTA_GetVolume(h, kNoSeq, nullptr); }, 1009},
        {"GetVolume unknown seq", [&] { return VORTA_GetVolume(h, kNoSeq, &u); }, -1},
        {"SetVolume unknown seq, huge volume", [&] { return VORTA_SetVolume(h, kNoSeq, 0xFFFFFFFFu); }, -1},
        {"SetAudioChannel unknown seq, negative channel", [&] { return VORTA_SetAudioChannel(h, kNoSeq, -1, 1); },
         1017},
        {"GetAudioChannelState null out", [&] { return VORTA_GetAudioChannelState(h, kNoSeq, 0, nullptr); }, 1009},
        {"GetAudioChannelState unknown seq", [&] { return VORTA_GetAudioChannelState(h, kNoSeq, 0, &b); }, 1017},
        {"GetAudioChannels null out", [&] { return VORTA_GetAudioChannels(h, kNoSeq, nullptr); }, 1009},
        {"GetAudioChannels unknown seq", [&] { return VORTA_GetAudioChannels(h, kNoSeq, &u); }, 1017},
        {"PicCapture null path", [&] { return VORTA_PicCapture(h, kNoSeq, 0, nullptr); }, 1009},
        {"PicCapture unknown seq, 300-byte path", [&] { return VORTA_PicCapture(h, kNoSeq, 0, name300); }, 1017},
        {"GetFrameTime null out", [&] { return VORTA_GetFrameTime(h, kNoSeq, nullptr); }, 1009},
        {"GetFrameTime unknown seq", [&] { return VORTA_GetFrameTime(h, kNoSeq, &t64); }, 1017},
        {"GetPlayPos null out", [&] { return VORTA_GetPlayPos(h, kNoSeq, nullptr); }, 1009},
        {"GetPlayPos unknown seq", [&] { return VORTA_GetPlayPos(h, kNoSeq, &n); }, 1017},
        {"GetColor null out", [&] { return VORTA_GetColor(h, kNoSeq, nullptr); }, 1009},
        {"GetColor unknown seq", [&] { return VORTA_GetColor(h, kNoSeq, color); }, 1017},
        {"AdjustColor null values", [&] { return VORTA_AdjustColor(h, kNoSeq, nullptr); }, 1009},
        {"AdjustColor unknown seq", [&] { return VORTA_AdjustColor(h, kNoSeq, color); }, 1017},
        {"PlayOneByOne unknown seq", [&] { return VORTA_PlayOneByOne(h, kNoSeq); }, 1017},
        {"PlayOneByOneBack unknown seq", [&] { return VORTA_PlayOneByOneBack(h, kNoSeq); }, 1017},
        {"Play unknown seq", [&] { return VORTA_Play(h, kNoSeq); }, 1017},
        {"RegisterDrawFun null removes (nothing there)",
         [&] { return VORTA_RegisterDrawFun(h, kNoSeq, nullptr, nullptr); }, 0},
        {"SetDecCallback null removes (nothing there)",
         [&] { return VORTA_SetDecCallback(h, kNoSeq, nullptr, nullptr); }, 0},
        {"GetPictureSize null width", [&] { return VORTA_GetPictureSize(h, kNoSeq, nullptr, &n); }, 1009},
        {"GetPictureSize null height", [&] { return VORTA_GetPictureSize(h, kNoSeq, &n, nullptr); }, 1009},
        {"GetPictureSize unknown seq", [&] { return VORTA_GetPictureSize(h, kNoSeq, &n, &n); }, -1},
        {"GetRealFrameBitRate null out", [&] { return VORTA_GetRealFrameBitRate(h, kNoSeq, nullptr); }, 1009},
        {"GetRealFrameBitRate unknown seq", [&] { return VORTA_GetRealFrameBitRate(h, kNoSeq, &d); }, -1},
        {"SetDisplayRegion unknown seq, negative region",
         [&] { return VORTA_SetDisplayRegion(h, kNoSeq, -1, 0, 0, -5, -5, wnd, 1); }, -1},
        {"SetVORTADemuxDecCallback null", [&] { return VORTA_SetVORTADemuxDecCallback(h, nullptr, nullptr); }, 0},
        // media data supervision
        {"SetMediaDataCompleteCallback null", [&] { return VORTA_SetMediaDataCompleteCallback(h, nullptr, nullptr); },
         0},
        {"SetMediaDataFirstFrameCallback null", [] { return VORTA_SetMediaDataFirstFrameCallback(nullptr, nullptr); },
         1009},
        {"SetMediaDataDisconnectCallback null", [] { return VORTA_SetMediaDataDisconnectCallback(nullptr, nullptr); },
         1009},
        {"SetMediaDataDisconnectTimer 0 is ignored", [] { return VORTA_SetMediaDataDisconnectTimer(0); }, 0},
        // remote playback
        {"StartPlaybackByFile null seq", [&] { return VORTA_StartPlaybackByFile(h, nullptr, &pbFile, wnd, 1000); },
         1009},
        {"StartPlaybackByFile null request", [&] { return VORTA_StartPlaybackByFile(h, &seq, nullptr, wnd, 1000); },
         1009},
        {"StartPlaybackByFile unknown camera",
         [&] { return VORTA_StartPlaybackByFile(h, &seq, &pbUnknown, wnd, 1000); }, VORTA_ERR_NO_CAMERA},
        {"StartPlaybackByFile unknown record file",
         [&] { return VORTA_StartPlaybackByFile(h, &seq, &pbNoFile, wnd, 1000); }, VORTA_ERR_NO_RECORD},
        {"StartPlaybackByFile unknown handle",
         [&] { return VORTA_StartPlaybackByFile(hBad, &seq, &pbFile, wnd, 1000); }, VORTA_ERR_INVALID_HANDLE},
        {"StartPlaybackByFileWithCallback null seq",
         [&] { return VORTA_StartPlaybackByFileWithCallback(h, nullptr, &pbFile, wnd, nullptr, nullptr, 1000); }, 1009},
        {"StartPlaybackByTime null request", [&] { return VORTA_StartPlaybackByTime(h, &seq, nullptr, wnd, 1000); },
         1009},
        {"StartPlaybackByTime end before start",
         [&] { return VORTA_StartPlaybackByTime(h, &seq, &pbBackwards, wnd, 1000); }, VORTA_ERR_PARAM},
        {"StartPlaybackByTimeWithCallback null seq",
         [&] { return VORTA_StartPlaybackByTimeWithCallback(h, nullptr, &pbFile, wnd, nullptr, nullptr, 1000); }, 1009},
        {"StartPlaybackByStreamType null request",
         [&] { return VORTA_StartPlaybackByStreamType(h, &seq, nullptr, 1, wnd, 0, 1000, 0); }, 1009},
        {"StartPlaybackByStreamType unknown camera",
         [&] { return VORTA_StartPlaybackByStreamType(h, &seq, &pbUnknown, 1, wnd, 0, 1000, 0); }, VORTA_ERR_NO_CAMERA},
        {"StartPlaybackByStreamTypeWithCallback null seq",
         [&] {
             // The request is a good one and both callbacks may be null, so the null seq pointer
             // is what gives 1009.
             return VORTA_StartPlaybackByStreamTypeWithCallback(h, nullptr, &pbFile, 1, wnd, nullptr, nullptr, 0, 1000,
                                                                0);
         },
         1009},
        {"PausePlaybackBySeq unknown seq", [&] { return VORTA_PausePlaybackBySeq(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"ResumePlaybackBySeq unknown seq", [&] { return VORTA_ResumePlaybackBySeq(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"SeekPlaybackBySeq unknown seq, huge time",
         [&] { return VORTA_SeekPlaybackBySeq(h, kNoSeq, UINT64_MAX, UINT64_MAX, 100); }, VORTA_ERR_INVALID_SEQ},
        {"SetPlaybackSpeed unknown seq", [&] { return VORTA_SetPlaybackSpeed(h, kNoSeq, 16, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"SetBackwardPlaybackSpeed unknown seq", [&] { return VORTA_SetBackwardPlaybackSpeed(h, kNoSeq, 8, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"StopPlaybackBySeq unknown seq", [&] { return VORTA_StopPlaybackBySeq(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"SynchroStopPlaybackBySeq unknown seq", [&] { return VORTA_SynchroStopPlaybackBySeq(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"StopPlaybackByCameraId null id", [&] { return VORTA_StopPlaybackByCameraId(h, nullptr, 100); }, 1009},
        {"StopPlaybackByCameraId 300-byte id", [&] { return VORTA_StopPlaybackByCameraId(h, id300, 100); }, 0},
        {"SynchroStopPlaybackByCameraId null id", [&] { return VORTA_SynchroStopPlaybackByCameraId(h, nullptr, 100); },
         1009},
        {"SetPlaybackPosCallback zero period", [&] { return VORTA_SetPlaybackPosCallback(h, OnPos, nullptr, 0); },
         1009},
        {"SetPlaybackPosCallback null removes (nothing there)",
         [&] { return VORTA_SetPlaybackPosCallback(h, nullptr, nullptr, 1000); }, 0},
        {"GetRemotePlayedTime null out", [&] { return VORTA_GetRemotePlayedTime(h, kNoSeq, nullptr); }, 1009},
        {"GetRemotePlayedTime unknown seq", [&] { return VORTA_GetRemotePlayedTime(h, kNoSeq, &u); }, 1017},
        {"SetRemotePlayedTime unknown seq, negative", [&] { return VORTA_SetRemotePlayedTime(h, kNoSeq, -5); }, 1017},
        {"SetVORTAStreamCBPFBySeq unknown seq",
         [&] { return VORTA_SetVORTAStreamCBPFBySeq(h, kNoSeq, nullptr, nullptr); }, 0},
        // local playback
        {"StartPlaybackByLocal null seq", [&] { return VORTA_StartPlaybackByLocal(h, nullptr, "/tmp/x", wnd); }, 1009},
        {"StartPlaybackByLocal null file", [&] { return VORTA_StartPlaybackByLocal(h, &seq, nullptr, wnd); }, 34},
        {"StartPlaybackByLocal null window", [&] { return VORTA_StartPlaybackByLocal(h, &seq, "/tmp/x", nullptr); },
         34},
        {"StartPlaybackByLocal 300-byte missing file",
         [&] { return VORTA_StartPlaybackByLocal(h, &seq, name300, wnd); }, 32},
        {"StartPlaybackByLocalWithCallback null seq",
         [&] { return VORTA_StartPlaybackByLocalWithCallback(h, nullptr, "/tmp/x", wnd, nullptr, nullptr); }, 1009},
        {"StartPlaybackByLocalWithCallback missing directory",
         [&] { return VORTA_StartPlaybackByLocalWithCallback(h, &seq, m_missingDir.c_str(), wnd, nullptr, nullptr); },
         32},
        {"SeekLocalPlaybackBySeq unknown seq", [&] { return VORTA_SeekLocalPlaybackBySeq(h, kNoSeq, 50); }, 1017},
        {"GetFileTotalTime null out", [&] { return VORTA_GetFileTotalTime(h, kNoSeq, nullptr); }, 1009},
        {"GetFileTotalTime unknown seq", [&] { return VORTA_GetFileTotalTime(h, kNoSeq, &u); }, 1017},
        {"GetFilePlayedTime null out", [&] { return VORTA_GetFilePlayedTime(h, kNoSeq, nullptr); }, 1009},
        {"GetFilePlayedTime unknown seq", [&] { return VORTA_GetFilePlayedTime(h, kNoSeq, &u); }, 1017},
        {"SetFilePlayedTime unknown seq, negative", [&] { return VORTA_SetFilePlayedTime(h, kNoSeq, -1); }, -1},
        {"GetPlaybackTimeByLocal null file", [&] { return VORTA_GetPlaybackTimeByLocal(h, nullptr, 0, 0, times, 100); },
         1009},
        {"GetPlaybackTimeByLocal null times",
         [&] { return VORTA_GetPlaybackTimeByLocal(h, "/tmp/x", 0, 0, nullptr, 100); }, 1009},
        {"GetPlaybackTimeByLocal 300-byte missing file",
         [&] { return VORTA_GetPlaybackTimeByLocal(h, name300, 0, 0, times, 100); }, 32},
        {"IsLocalPlay null out", [&] { return VORTA_IsLocalPlay(h, kNoSeq, nullptr); }, 1009},
        {"IsLocalPlay unknown seq", [&] { return VORTA_IsLocalPlay(h, kNoSeq, &b) == 0 && b == 0 ? 0 : 1; }, 0},
        // download
        {"DownloadRecordByFile null seq",
         [&] { return VORTA_DownloadRecordByFile(h, nullptr, "cam-101", &file, "/tmp/x"); }, 1009},
        {"DownloadRecordByFile null camera",
         [&] { return VORTA_DownloadRecordByFile(h, &seq, nullptr, &file, "/tmp/x"); }, 1009},
        {"DownloadRecordByFile null entry",
         [&] { return VORTA_DownloadRecordByFile(h, &seq, "cam-101", nullptr, "/tmp/x"); }, 1009},
        {"DownloadRecordByFile null name",
         [&] { return VORTA_DownloadRecordByFile(h, &seq, "cam-101", &file, nullptr); }, 1009},
        {"DownloadRecordByFile 300-byte camera id",
         [&] { return VORTA_DownloadRecordByFile(h, &seq, id300, &file, "/tmp/x"); }, VORTA_ERR_NO_CAMERA},
        {"DownloadRecordByFile unknown record file",
         [&] { return VORTA_DownloadRecordByFile(h, &seq, "cam-101", &noFile, "/tmp/x"); }, VORTA_ERR_NO_RECORD},
        {"DownloadRecordByFile 260-byte name",
         [&] { return VORTA_DownloadRecordByFile(h, &seq, "cam-101", &file, name260); }, kNameLong},
        {"DownloadRecordByFileEx 300-byte name",
         [&] { return VORTA_DownloadRecordByFileEx(h, &seq, "cam-101", &file, name300, 7); }, kNameLong},
        {"DownloadRecordByTime 260-byte name (before the record query)",
         [&] { return VORTA_DownloadRecordByTime(h, &seq, "cam-101", 0, 1, kRecordEnd, name260, 1000); }, kNameLong},
        {"DownloadRecordByTimeEx 260-byte name",
         [&] { return VORTA_DownloadRecordByTimeEx(h, &seq, "cam-101", 0, 1, kRecordEnd, name260, 6, 0); }, kNameLong},
        {"SetDownloadPartition first partition name of 260 bytes",
         [&] { return VORTA_SetDownloadPartition(h, kNoSeq, base256.c_str(), "", 1000); }, kNameLong},
        {"DownloadRecordByFileEx unknown format",
         [&] { return VORTA_DownloadRecordByFileEx(h, &seq, "cam-101", &file, "/tmp/vorta-bad-fmt.out", 99); }, 1026},
        {"DownloadRecordByFileEx converter file in missing directory",
         [&] { return VORTA_DownloadRecordByFileEx(h, &seq, "cam-101", &file, m_missingDir.c_str(), 6); }, 1026},
        {"DownloadRecordByFileEx null name",
         [&] { return VORTA_DownloadRecordByFileEx(h, &seq, "cam-101", &file, nullptr, 6); }, 1009},
        {"DownloadRecordByTime null camera",
         [&] { return VORTA_DownloadRecordByTime(h, &seq, nullptr, 0, 1, 2, "/tmp/x", 1000); }, 1009},
        {"DownloadRecordByTime unknown camera",
         [&] { return VORTA_DownloadRecordByTime(h, &seq, "cam-999", 0, 1, 2, "/tmp/x", 1000); }, VORTA_ERR_NO_CAMERA},
        {"DownloadRecordByTime nothing recorded (seq untouched)",
         [&] {
             // A variable of its own rather than the shared seq, which earlier rows may have
             // changed. -77 is a value the call would not give out.
             int32_t s = -77;
             // Nothing is recorded between 1 and 2, and that counts as success: the result is 0
             // although no download was started. A caller can tell only from the untouched seq.
             const int32_t r = VORTA_DownloadRecordByTime(h, &s, "cam-101", 0, 1, 2, "/tmp/x", 1000);
             // If seq was written, the row gives -1000, which can't match the wanted 0, and so
             // fails even when the call itself returned 0.
             return s == -77 ? r : -1000;
         },
         0},
        {"DownloadRecordByTimeEx null seq",
         [&] { return VORTA_DownloadRecordByTimeEx(h, nullptr, "cam-101", 0, 1, 2, "/tmp/x", 6, 0); }, 1009},
        {"DownloadRecordByTimeEx unknown format",
         [&] {
             // The last 8000 seconds up to now, a stretch in which the platform has to hold a
             // recording. With an empty stretch the call could end before format 99 is tried, and
             // the row would prove nothing about the format.
             const uint64_t now = static_cast<uint64_t>(time(nullptr));
             // An unknown format gives 1032 here, while the by-file export answers the same format
             // with 1026.
             return VORTA_DownloadRecordByTimeEx(h, &seq, "cam-101", 0, now - 8000, now, "/tmp/vorta-bad-fmt.out", 99,
                                                 0);
         },
         1032},
        {"StopDownloadRecord unknown seq", [&] { return VORTA_StopDownloadRecord(h, kNoSeq); }, VORTA_ERR_INVALID_SEQ},
        {"StopDownloadRecordAndGetFileNum unknown seq, null out",
         [&] { return VORTA_StopDownloadRecordAndGetFileNum(h, kNoSeq, nullptr); }, VORTA_ERR_INVALID_SEQ},
        {"StopDownloadRecordByFileName null", [&] { return VORTA_StopDownloadRecordByFileName(h, nullptr); }, 1009},
        {"StopDownloadRecordByFileName 300-byte unknown",
         [&] { return VORTA_StopDownloadRecordByFileName(h, name300); }, 1009},
        {"SynchroStopDownloadRecord unknown seq", [&] { return VORTA_SynchroStopDownloadRecord(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"SynchroStopDownloadRecordAndGetFileNum unknown seq",
         [&] { return VORTA_SynchroStopDownloadRecordAndGetFileNum(h, kNoSeq, &u, 100); }, VORTA_ERR_INVALID_SEQ},
        {"SynchroStopDownloadRecordByFileName unknown",
         [&] { return VORTA_SynchroStopDownloadRecordByFileName(h, "nothing", 100); }, 1009},
        {"PauseDownloadRecord unknown seq", [&] { return VORTA_PauseDownloadRecord(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"PauseDownloadRecordByFileName null", [&] { return VORTA_PauseDownloadRecordByFileName(h, nullptr, 100); },
         1009},
        {"ResumeDownloadRecord unknown seq", [&] { return VORTA_ResumeDownloadRecord(h, kNoSeq, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"ResumeDownloadRecordByFileName 300-byte unknown",
         [&] { return VORTA_ResumeDownloadRecordByFileName(h, name300, 100); }, 1009},
        {"GetDownloadPos null out", [&] { return VORTA_GetDownloadPos(h, kNoSeq, nullptr); }, 1009},
        {"GetDownloadPos unknown seq leaves out unchanged",
         [&] { return VORTA_GetDownloadPos(h, kNoSeq, &uKeep) == 0 && uKeep == 4242 ? 0 : 1; }, 0},
        {"SetDownloadFinishedCallback null", [&] { return VORTA_SetDownloadFinishedCallback(h, nullptr, nullptr); }, 0},
        {"SetDownloadNetErrorCallback null", [&] { return VORTA_SetDownloadNetErrorCallback(h, nullptr, nullptr); }, 0},
        {"SetDownloadProgressCallback null", [&] { return VORTA_SetDownloadProgressCallback(h, nullptr, nullptr); }, 0},
        {"SetVORTADownloadProgressBySeq unknown seq",
         [&] { return VORTA_SetVORTADownloadProgressBySeq(h, kNoSeq, nullptr, nullptr); }, 0},
        {"SetVORTADownloadFinishedBySeq unknown seq",
         [&] { return VORTA_SetVORTADownloadFinishedBySeq(h, kNoSeq, nullptr, nullptr); }, 0},
        {"SetVORTADownloadDataCallbackBySeq unknown seq",
         [&] { return VORTA_SetVORTADownloadDataCallbackBySeq(h, kNoSeq, nullptr, nullptr); }, 0},
        {"SetDownloadPartition unknown seq, null texts",
         [&] { return VORTA_SetDownloadPartition(h, kNoSeq, nullptr, nullptr, 0); }, 0},
        {"GetFileNameFormDownloadInfoBySeq unknown seq",
         [&] { return VORTA_GetFileNameFormDownloadInfoBySeq(h, kNoSeq, buf, sizeof buf); }, 1009},
        {"GetFileNameFormDownloadInfoBySeq null buffer",
         [&] { return VORTA_GetFileNameFormDownloadInfoBySeq(h, kNoSeq, nullptr, 16); }, 1009},
        {"GetFileNameFormDownloadInfoBySeq negative size",
         [&] { return VORTA_GetFileNameFormDownloadInfoBySeq(h, kNoSeq, buf, -5); }, 1009},
        {"FileCut null source", [&] { return VORTA_FileCut(nullptr, "/tmp/x", 0, 1); }, 1009},
        {"FileCut null destination", [&] { return VORTA_FileCut("/tmp/x", nullptr, 0, 1); }, 1009},
        {"FileCut start not before end", [&] { return VORTA_FileCut("/tmp/x", "/tmp/y", 5, 5); }, 1009},
        {"FileCut end before start, negative", [&] { return VORTA_FileCut("/tmp/x", "/tmp/y", -1, -9); }, 1009},
        {"FileCut 300-byte missing source", [&] { return VORTA_FileCut(name300, "/tmp/y", 0, 1); }, kNameLong},
        {"FileCut 260-byte source", [&] { return VORTA_FileCut(name260, "/tmp/y", 0, 1); }, kNameLong},
        {"FileCut 260-byte destination", [&] { return VORTA_FileCut("/tmp/x", name260, 0, 1); }, kNameLong},
        // local recording
        {"StartRecord null name", [&] { return VORTA_StartRecord(h, kNoSeq, nullptr, 0); }, 1009},
        {"StartRecord unknown seq", [&] { return VORTA_StartRecord(h, kNoSeq, "/tmp/x", 0); }, 1017},
        {"StopRecord unknown seq", [&] { return VORTA_StopRecord(h, kNoSeq); }, 1017},
        {"StartRecordEx null name", [&] { return VORTA_StartRecordEx(h, kNoSeq, nullptr, 6); }, 1009},
        {"StartRecordEx unknown seq does nothing", [&] { return VORTA_StartRecordEx(h, kNoSeq, "/tmp/x", 99); }, 0},
        {"StartRecordToFLV null name", [&] { return VORTA_StartRecordToFLV(h, kNoSeq, nullptr); }, 1009},
        {"StartRecord 260-byte name", [&] { return VORTA_StartRecord(h, kNoSeq, name260, 0); }, kNameLong},
        {"StartRecordEx 260-byte name", [&] { return VORTA_StartRecordEx(h, kNoSeq, name260, 6); }, kNameLong},
        {"StartRecordToFLV 300-byte name", [&] { return VORTA_StartRecordToFLV(h, kNoSeq, name300); }, kNameLong},
        {"StartRecordByCameraId 260-byte name",
         [&] { return VORTA_StartRecordByCameraId(h, "cam-101", name260, &seq); }, kNameLong},
        {"StopRecordEx unknown seq", [&] { return VORTA_StopRecordEx(h, kNoSeq); }, 0},
        {"StopRecordToFLV unknown seq", [&] { return VORTA_StopRecordToFLV(h, kNoSeq); }, 0},
        {"StartRecordByCameraId null camera", [&] { return VORTA_StartRecordByCameraId(h, nullptr, "/tmp/x", &seq); },
         1009},
        {"StartRecordByCameraId null name", [&] { return VORTA_StartRecordByCameraId(h, "cam-101", nullptr, &seq); },
         1009},
        {"StartRecordByCameraId null seq", [&] { return VORTA_StartRecordByCameraId(h, "cam-101", "/tmp/x", nullptr); },
         1009},
        {"StartRecordByCameraId 300-byte camera id",
         [&] { return VORTA_StartRecordByCameraId(h, id300, "/tmp/vorta-rec.dat", &seq); }, VORTA_ERR_NO_CAMERA},
        {"StopRecordCameraIdBySeq unknown seq", [&] { return VORTA_StopRecordCameraIdBySeq(h, kNoSeq, 0); }, 0},
        // talk, broadcast, calls
        {"StartTalk null seq", [&] { return VORTA_StartTalk(h, nullptr, &talk, 1000); }, 1009},
        {"StartTalk null request", [&] { return VORTA_StartTalk(h, &seq, nullptr, 1000); }, 1009},
        {"StartTalk unknown camera", [&] { return VORTA_StartTalk(h, &seq, &talkUnknown, 1000); }, VORTA_ERR_NO_CAMERA},
        {"StartTalk camera without talk", [&] { return VORTA_StartTalk(h, &seq, &talk, 1000); }, VORTA_ERR_UNSUPPORTED},
        {"StopTalk unknown seq", [&] { return VORTA_StopTalk(h, kNoSeq, nullptr, 0, 100); }, 1017},
        {"StopTalkBySeq unknown seq", [&] { return VORTA_StopTalkBySeq(h, kNoSeq, 100); }, VORTA_ERR_INVALID_SEQ},
        {"StopTalkByCameraId null id", [&] { return VORTA_StopTalkByCameraId(h, nullptr, 100); }, 1009},
        {"StopTalkByCameraId 300-byte id (the core closes nothing)",
         [&] { return VORTA_StopTalkByCameraId(h, id300, 100); }, 0},
        {"OpenAudioRecord unknown seq", [&] { return VORTA_OpenAudioRecord(h, kNoSeq, 1); }, -1},
        {"StartBroadcastExt null seq", [&] { return VORTA_StartBroadcastExt(h, nullptr, "{}", 1000); }, 1009},
        {"StartBroadcastExt null text", [&] { return VORTA_StartBroadcastExt(h, &seq, nullptr, 1000); }, 1009},
        {"StopBroadcast unknown seq", [&] { return VORTA_StopBroadcast(h, kNoSeq, nullptr, 100); },
         VORTA_ERR_INVALID_SEQ},
        {"StartCallExt null camera", [&] { return VORTA_StartCallExt(h, nullptr, 1, &seq, 1000); }, 1009},
        {"StartCallExt null seq", [&] { return VORTA_StartCallExt(h, "cam-2101", 1, nullptr, 1000); }, 1009},
        {"StartCallExt 300-byte camera id", [&] { return VORTA_StartCallExt(h, id300, 1, &seq, 1000); },
         VORTA_ERR_NO_CAMERA},
        {"StopCallExt unknown seq", [&] { return VORTA_StopCallExt(h, kNoSeq, nullptr, 100); }, VORTA_ERR_INVALID_SEQ},
        {"InviteCallExt null audio", [&] { return VORTA_InviteCallExt(h, &seq, "cam-2101", nullptr, nullptr, 1000); },
         1009},
        {"InviteCallExt null camera", [&] { return VORTA_InviteCallExt(h, &seq, nullptr, audio, nullptr, 1000); },
         1009},
        {"InviteCallExt null seq", [&] { return VORTA_InviteCallExt(h, nullptr, "cam-2101", audio, nullptr, 1000); },
         1009},
        {"InviteCallExt 300-byte camera id", [&] { return VORTA_InviteCallExt(h, &seq, id300, audio, nullptr, 1000); },
         VORTA_ERR_NO_CAMERA},
        {"ByeCallExt unknown seq", [&] { return VORTA_ByeCallExt(h, kNoSeq, nullptr, 0, 100); }, VORTA_ERR_INVALID_SEQ},
        // overlays
        {"SetOsdTxt null text", [&] { return VORTA_SetOsdTxt(h, kNoSeq, nullptr); }, 1009},
        {"SetOsdTxt unknown seq", [&] { return VORTA_SetOsdTxt(h, kNoSeq, "x"); }, 1017},
        {"SetOsdTxtEx text of 256 bytes",
         [&] { return VORTA_SetOsdTxtEx(h, kNoSeq, text256.c_str(), 10, 10, "", 5, 0, 1, 1, 0); }, 1009003},
        {"SetOsdTxtEx negative percent", [&] { return VORTA_SetOsdTxtEx(h, kNoSeq, "x", 10, 10, "", -5, 0, 1, 1, 0); },
         1009},
        {"SetOsdTxtEx null font", [&] { return VORTA_SetOsdTxtEx(h, kNoSeq, "x", 10, 10, nullptr, 5, 0, 1, 1, 0); },
         1009},
        {"CleanUpOsdInfo unknown seq", [&] { return VORTA_CleanUpOsdInfo(h, kNoSeq); }, 1017},
        {"SetIvsShowFlag unknown seq", [&] { return VORTA_SetIvsShowFlag(h, kNoSeq, 1, 1); }, -1},
        {"SetIVSAlarmInfo null data", [&] { return VORTA_SetIVSAlarmInfo(h, kNoSeq, 302, nullptr, 8); }, -1},
        {"SetIVSAlarmInfo negative length", [&] { return VORTA_SetIVSAlarmInfo(h, kNoSeq, 302, alarm, -1); }, -1},
        // tasks, switch plans, PTZ, snapshots
        {"StartTask null request", [&] { return VORTA_StartTask(h, nullptr, &wnd); }, 1009},
        {"StartTask negative window count", [&] { return VORTA_StartTask(h, &task, &wnd); }, 1009},
        {"StopTask nothing running", [&] { return VORTA_StopTask(h, 100); }, 0},
        {"CloseTasksByDLLHandle unknown handle", [&] { return VORTA_CloseTasksByDLLHandle(hBad); }, 0},
        {"QuerySwitchList null list", [&] { return VORTA_QuerySwitchList(h, nullptr, 100); }, VORTA_ERR_PARAM},
        {"QuerySwitchInfo null info", [&] { return VORTA_QuerySwitchInfo(h, 1, nullptr); }, VORTA_ERR_PARAM},
        {"ModifySwitch unknown plan", [&] { return VORTA_ModifySwitch(h, -1, "a", nullptr, nullptr, 100); },
         VORTA_ERR_NO_SWITCH},
        {"ModifySwitchEx negative interval",
         [&] { return VORTA_ModifySwitchEx(h, -1, "a", -5, nullptr, nullptr, 100); }, VORTA_ERR_PARAM},
        {"AddSwitch null id", [&] { return VORTA_AddSwitch(h, nullptr, "a", "cam-101", "w", 100); }, VORTA_ERR_PARAM},
        {"AddSwitchEx 300-byte camera id", [&] { return VORTA_AddSwitchEx(h, &n, "a", 5, id300, "w", 100); },
         VORTA_ERR_NO_CAMERA},
        {"DelSwitch unknown plan", [&] { return VORTA_DelSwitch(h, -1, 100); }, VORTA_ERR_NO_SWITCH},
        {"AsyncPtzDirection null id", [&] { return VORTA_AsyncPtzDirection(h, nullptr, &ptz); }, 1009},
        {"AsyncPtzDirection null command", [&] { return VORTA_AsyncPtzDirection(h, &n, nullptr); }, 1009},
        {"SetPtzDirectionResultCallback null", [] { return VORTA_SetPtzDirectionResultCallback(nullptr, nullptr); }, 0},
        {"SnapPictureByCameraId null path", [&] { return VORTA_SnapPictureByCameraId(h, "cam-101", 0, nullptr); },
         1009},
        {"SnapPictureByCameraId 300-byte camera id",
         [&] { return VORTA_SnapPictureByCameraId(h, id300, 0, "/tmp/vorta-snap.bmp"); }, 1009},
        {"SnapPictureByCameraId unknown camera",
         [&] { return VORTA_SnapPictureByCameraId(h, "cam-999", 0, "/tmp/vorta-snap.bmp"); }, VORTA_ERR_NO_CAMERA},
    };

    // Filled by RunTable from the row names and, for the calls made outside the table, by hand
    // further down.
    std::set<std::string> covered;
    RunTable(cases, &covered);
    // The row that sets the timer to 0 returns 0 whether or not the value is taken, so the stored
    // interval is read here. This relies on nothing having set another interval earlier in the
    // process.
    EXPECT_EQ(VortaDllExt.m_IntervalTime.load(), 30000u) << "a zero disconnect interval must be ignored";

    // The platform refuses a broadcast text that is not JSON itself: nothing is opened.
    int32_t bc = 0;
    // The table covers only null arguments for this export. This text is a valid pointer, so it
    // gets past the 1009 check and comes back with the platform's own code.
    EXPECT_EQ(VORTA_StartBroadcastExt(h, &bc, "{not json", 1000), VORTA_ERR_PARAM);
    // No sequence number was given out, so there is nothing to stop.
    EXPECT_EQ(bc, 0);
    // An audio record on an unknown seq takes a port until its stop.
    covered.insert("OpenAudioRecordExt");
    EXPECT_EQ(VORTA_OpenAudioRecordExt(h, kNoSeq, 1, 99, -16, -8000), -1) << "no player input yet: capture refused";
    // The call above returned -1 and yet holds its port, so it has to be given back here, before
    // TearDown looks at the registries. The result is not checked: for a seq without a talk this
    // export reports an invalid seq, as its row in the table shows.
    VORTA_StopTalkBySeq(h, kNoSeq, 100);

    // Twice in a row is harmless; the timer manager comes back with the next VORTA_InitExt.
    covered.insert("UnitExt");
    EXPECT_EQ(VORTA_UnitExt(), 0);
    // The second call meets an extension that is already torn down and has to give 0 all the same.
    EXPECT_EQ(VORTA_UnitExt(), 0);
    // Brings the extension back for whatever runs next in this process; the login is kept across
    // the pair.
    EXPECT_EQ(VORTA_InitExt(), 0);

    // Checks one direction only: each export of the header needs a row. A row with a misspelt name
    // isn't reported itself, but the export it was meant for is.
    for (const std::string& name : HeaderExports()) EXPECT_TRUE(covered.count(name)) << name << " has no case";
    // Guards the loop above, which would pass without checking anything if the header could not be
    // read or its declarations changed shape. Whoever adds or removes an export has to change this
    // number as well.
    EXPECT_EQ(HeaderExports().size(), 128u);
}

// Out-of-range values given to a live stream whose player exists, and a remote playback.
TEST_F(BadInputTest, OutOfRangeValuesOnOpenStreams)
{
    const int32_t h = s_h;
    // Gives 0 if the stream could not be started; the rows below need a real seq, hence the ASSERT
    // after it.
    const int32_t live = OpenLiveWithPlayer();
    ASSERT_GT(live, 0);
    uint8_t b = 0;
    // Bad paths are told apart from a missing picture: the player has decoded one first.
    const std::string good = "/tmp/vorta-bad-input-" + std::to_string(getpid()) + ".bmp";
    // A player that exists may not have decoded a picture yet, so the capture is repeated until it
    // succeeds. The process id in the name keeps test runs side by side from using the same file.
    EXPECT_TRUE(WaitUntil([&] { return VORTA_PicCapture(h, live, 0, good.c_str()) == 0; }));
    std::remove(good.c_str());
    const char* name300 = m_name300.c_str();
    const char* missing = m_missingDir.c_str();
    const uint8_t alarm[8] = {0};
    // The same kinds of bad values as in the first table, now with a player to reach, so the codes
    // differ: a channel of -1 gives 1017 without a stream and 1033 here. Rows that want 0 do
    // change the stream, such as its volume and its overlay text, and those changes last until the
    // stream is stopped.
    const std::vector<Case> liveCases = {
        {"SetAudioChannel negative channel", [&] { return VORTA_SetAudioChannel(h, live, -1, 1); }, 1033},
        {"SetAudioChannel huge channel", [&] { return VORTA_SetAudioChannel(h, live, 1 << 30, 1); }, 1033},
        {"GetAudioChannelState huge channel", [&] { return VORTA_GetAudioChannelState(h, live, 1 << 30, &b); }, 1033},
        {"SetVolume huge volume keeps the low 16 bits", [&] { return VORTA_SetVolume(h, live, 0xFFFFFFFFu); }, 0},
        {"PicCapture 300-byte path", [&] { return VORTA_PicCapture(h, live, 0, name300); }, 1024},
        {"PicCapture 260-byte path is taken whole (no 260-byte limit here)",
         [&] {
             // Looks for the file under its full name as well as at the result, since a name that
             // was silently cut would also give 0 but leave a file with another name.
             return VORTA_PicCapture(h, live, 0, m_name260.c_str()) == 0 && access(m_name260.c_str(), F_OK) == 0 ? 0
                                                                                                                 : 1;
         },
         0},
        {"PicCapture missing directory", [&] { return VORTA_PicCapture(h, live, 0, missing); }, 1024},
        {"SetDisplayRegion negative region",
         [&] { return VORTA_SetDisplayRegion(h, live, -1, 0, 0, 10, 10, nullptr, 1); }, 1033},
        {"StartRecord 300-byte path", [&] { return VORTA_StartRecord(h, live, name300, 0); }, kNameLong},
        {"StartRecordEx 260-byte path", [&] { return VORTA_StartRecordEx(h, live, m_name260.c_str(), 6); }, kNameLong},
        {"StartRecord unknown type", [&] { return VORTA_StartRecord(h, live, "/tmp/vorta-rec-type.dat", 99); }, 1026},
        {"StartRecordEx unknown format", [&] { return VORTA_StartRecordEx(h, live, "/tmp/vorta-rec.out", 99); }, 1026},
        {"StartRecordToFLV missing directory", [&] { return VORTA_StartRecordToFLV(h, live, missing); }, 1026},
        {"SetIvsShowFlag unknown overlay type", [&] { return VORTA_SetIvsShowFlag(h, live, 99, 1); }, 0},
        {"SetIVSAlarmInfo negative length", [&] { return VORTA_SetIVSAlarmInfo(h, live, 302, alarm, -1); }, -1},
        {"SetOsdTxtEx position far past the picture",
         [&] { return VORTA_SetOsdTxtEx(h, live, "x", 288, 352, "", 5, 0, 100000, 100000, 0); }, 0},
        {"SeekLocalPlaybackBySeq on a live stream, 101 percent",
         [&] { return VORTA_SeekLocalPlaybackBySeq(h, live, 101); }, 1033},
    };
    RunTable(liveCases);
    // Takes away the text that the SetOsdTxtEx row placed. For an unknown seq the same export
    // gives 1017, so the 0 also shows that the stream was found.
    EXPECT_EQ(VORTA_CleanUpOsdInfo(h, live), 0);
    // Has to come after the last row that uses the stream, and before the end of the test, as
    // TearDown expects no stream to be held.
    EXPECT_EQ(VORTA_StopRealplayBySeq(h, live, 5000), 0);
    // The picture the 260-byte row wrote. Left in place, it could make that row's check for the
    // file pass in a later run that wrote nothing.
    std::remove(m_name260.c_str());

    // A remote playback: speeds that are not a power of two are refused; positions before the
    // start and by file are refused too.
    VORTA_PLAYBACK_REQUEST req = PlaybackRequest("cam-101", 1);
    int32_t pb = 0;
    // ASSERT, because without a playback all the rows after it would fail for the wrong reason.
    ASSERT_EQ(VORTA_StartPlaybackByFile(h, &pb, &req, nullptr, 5000), 0);
    // The same wait as in OpenLiveWithPlayer, with the map locked only during each attempt. Here
    // it can be an ASSERT, since the test body returns nothing.
    ASSERT_TRUE(WaitUntil([&] {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, pb});
        return it != VortaDllExt.m_mapSeqToPlayer.end() && it->second.pPlayer != nullptr;
    }));
    // 0, 3 and -8 are refused as forward speeds with the platform's parameter code, the backward
    // speed 5 with 1033. With a period of 0 the position callback must not be kept, or it would
    // still be registered when the test ends.
    const std::vector<Case> playbackCases = {
        {"SetPlaybackSpeed 0", [&] { return VORTA_SetPlaybackSpeed(h, pb, 0, 1000); }, VORTA_ERR_PARAM},
        {"SetPlaybackSpeed 3", [&] { return VORTA_SetPlaybackSpeed(h, pb, 3, 1000); }, VORTA_ERR_PARAM},
        {"SetPlaybackSpeed negative", [&] { return VORTA_SetPlaybackSpeed(h, pb, -8, 1000); }, VORTA_ERR_PARAM},
        {"SetBackwardPlaybackSpeed 5", [&] { return VORTA_SetBackwardPlaybackSpeed(h, pb, 5, 1000); }, 1033},
        {"SetRemotePlayedTime by file", [&] { return VORTA_SetRemotePlayedTime(h, pb, -5); }, 1001},
        {"SetPlaybackPosCallback zero period keeps nothing",
         [&] { return VORTA_SetPlaybackPosCallback(h, OnPos, nullptr, 0); }, 1009},
    };
    // These rows leave the playback open, so the stop that follows still has a stream to close and
    // has to give 0.
    RunTable(playbackCases);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(h, pb, 5000), 0);
    // The backward speed change keeps its speed restore for 10 s after the stop, by design; the
    // teardown releases it.
    EXPECT_EQ(PlaybackService().ResumeSpeedsForTest().size(), 1u);
    // Drops the entry now instead of waiting for it to run out; otherwise it could still be there
    // when TearDown checks.
    EXPECT_EQ(VORTA_UnitExt(), 0);
    // The download below needs the extension up again. The login handle stays good across the
    // pair, so h is used on without a new login.
    EXPECT_EQ(VORTA_InitExt(), 0);

    // A download held by the platform before its first block: names are cut to the buffer given,
    // oversized partition texts are cut, and the stop reports no partition file yet.
    VORTA_RECORD_FILE_ENTRY file{};
    // Chooses record file 3 of cam-101; the other fields of the entry stay zero.
    file.nIndex = 3;
    int32_t dl = 0;
    const std::string dlName = "/tmp/vorta-bad-input-dl-" + std::to_string(getpid()) + ".dat";
    // The name starts with the five characters "/tmp/", which the row that cuts the name relies
    // on.
    ASSERT_EQ(VORTA_DownloadRecordByFile(h, &dl, "cam-101", &file, dlName.c_str()), 0);
    // Called straight after the start. All the rows below need the download to be there still; if
    // it ran on, it could finish or begin a partition while they run.
    VSIM_StallStream(h, dl, 1);
    char name[8];
    // Starts at 77 so that the last row can tell a written 0 from a variable left alone.
    uint32_t nFileNum = 77;
    // Two extensions that are too long. The one of 64 bytes goes with the short base "/tmp/p", so
    // it is the extension that gets refused there, not the length of the whole name.
    const std::string ext100(100, 'e'), ext64(64, 'e');
    // 5 + 250 = 255 bytes, and with the 4 bytes of "_(1)" 259, the longest first partition name
    // that is accepted.
    const std::string base255 = "/tmp/" + std::string(250, 'b');  // "_(1)" makes 259 bytes
    // The order matters: the last row stops the download, so every row that looks it up by its seq
    // has to come before it.
    const std::vector<Case> downloadCases = {
        {"GetFileNameFormDownloadInfoBySeq one byte gives the empty text",
         [&] { return VORTA_GetFileNameFormDownloadInfoBySeq(h, dl, name, 1) == 0 && name[0] == 0 ? 0 : 1; }, 0},
        {"GetFileNameFormDownloadInfoBySeq cut to the buffer",
         [&] {
             // Overwrites what the row before left in the buffer, so that the text compared below,
             // its end included, can only come from this call.
             std::memset(name, 'x', sizeof name);
             // A size of 6 leaves room for five characters and the terminator, so the name is cut
             // to "/tmp/". The cut is not an error: the call still gives 0.
             return VORTA_GetFileNameFormDownloadInfoBySeq(h, dl, name, 6) == 0 && std::strcmp(name, "/tmp/") == 0 ? 0
                                                                                                                   : 1;
         },
         0},
        {"SetDownloadPartition 300-byte base and 100-byte extension",
         [&] { return VORTA_SetDownloadPartition(h, dl, m_id300.c_str(), ext100.c_str(), 0xFFFFFFFFu); }, kNameLong},
        {"SetDownloadPartition 64-byte extension",
         [&] { return VORTA_SetDownloadPartition(h, dl, "/tmp/p", ext64.c_str(), 0xFFFFFFFFu); }, kNameLong},
        {"SetDownloadPartition first partition name of 259 bytes is taken",
         [&] { return VORTA_SetDownloadPartition(h, dl, base255.c_str(), "", 0xFFFFFFFFu); }, 0},
        {"StopDownloadRecordAndGetFileNum before the first partition",
         [&] { return VORTA_StopDownloadRecordAndGetFileNum(h, dl, &nFileNum) == 0 && nFileNum == 0 ? 0 : 1; }, 0},
    };
    // Ends with the download closed by its last row, which is why no separate stop follows.
    RunTable(downloadCases);
    // Clears away what the stopped download may have left. The result is ignored, as it doesn't
    // matter whether the file was there.
    std::remove(dlName.c_str());
}

}  // namespace
