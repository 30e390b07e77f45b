// Results of the core operations, their refusals, and what the journal and captures keep.
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "SimTestUtil.h"

using namespace simtest;

namespace {

// Calls the core API with the handle of the SimTest fixture and checks result codes, output values
// and the records the simulator keeps. Most tests pair a refused call with an accepted one, so
// that a refusal can be put down to the one argument that differs. Texts and lists of unknown size
// are read in two steps, first without a buffer to learn the size and then into one of that size;
// Journal does this for the JSON log of operations. Tests that log out, clean up or load another
// configuration invalidate m_handle, so those steps come after its other uses.
std::string Journal()
{
    int32_t need = 0;
    VSIM_GetJournal(nullptr, 0, &need);
    std::string s(static_cast<size_t>(need), '\0');
    EXPECT_EQ(VORTA_OK, VSIM_GetJournal(s.data(), need, &need));
    // The reported size counts the terminating zero, which is cut off here so that the string ends
    // with the JSON text.
    s.resize(static_cast<size_t>(need - 1));
    return s;
}

class CoreApiTest : public SimTest {};

TEST_F(CoreApiTest, LoginRefusesWrongCredentialsAndAddressesAndNeverJournalsThePassword)
{
    struct Case {
        const char* address;
        int32_t port;
        const char* user;
        const char* password;
        int32_t result;
    } cases[] = {
        {"127.0.0.1", 9000, "admin", "wrong", VORTA_ERR_LOGIN},
        {"127.0.0.1", 9000, "nobody", "s3cret-pw", VORTA_ERR_LOGIN},
        {"127.0.0.1", 9001, "admin", "s3cret-pw", VORTA_ERR_CONNECT},
        {"10.9.9.9", 9000, "admin", "s3cret-pw", VORTA_ERR_CONNECT},
        {"localhost", 9000, "admin", "s3cret-pw", VORTA_OK},
        {nullptr, 9000, "admin", "s3cret-pw", VORTA_ERR_PARAM},
    };
    for (const auto& c : cases) {
        // -7 is a marker: a refused login must leave the output untouched, while an accepted one
        // must give a handle above the fixture's.
        int32_t h = -7;
        // The address of the last case is null, so the failure message prints a word in its place.
        EXPECT_EQ(c.result, VORTA_Login(c.address, c.port, c.user, c.password, &h)) << (c.address ? c.address : "null");
        if (c.result == VORTA_OK)
            EXPECT_GT(h, m_handle);
        else
            EXPECT_EQ(-7, h);
    }
    // The journal is read after all the cases, so the search covers refused and accepted logins
    // that carried the real password. The second check proves that logins are journalled at all;
    // an empty journal would pass the first.
    const std::string j = Journal();
    EXPECT_EQ(std::string::npos, j.find("s3cret-pw"));
    EXPECT_NE(std::string::npos, j.find("\"op\":\"Login\""));
}

TEST_F(CoreApiTest, UnknownHandleNotInitialisedAndLogoutAreRefused)
{
    int32_t type = 0;
    // A handle that was not handed out gets the same answer as one that has been logged out below.
    EXPECT_EQ(VORTA_ERR_INVALID_HANDLE, VORTA_GetDeviceInfoById(m_handle + 100, "vovu", &type));
    EXPECT_EQ(VORTA_OK, VORTA_Logout(m_handle));
    EXPECT_EQ(VORTA_ERR_INVALID_HANDLE, VORTA_GetDeviceInfoById(m_handle, "vovu", &type));
    EXPECT_EQ(VORTA_ERR_INVALID_HANDLE, VORTA_Logout(m_handle));
    // Cleanup takes the library back to its uninitialised state, so even a login with valid
    // arguments is refused, and so is a second cleanup.
    VORTA_Cleanup();
    EXPECT_EQ(VORTA_ERR_NOT_INIT, VORTA_Login("127.0.0.1", 9000, "admin", "s3cret-pw", &type));
    EXPECT_EQ(VORTA_ERR_NOT_INIT, VORTA_Cleanup());
    ASSERT_EQ(VORTA_OK, VORTA_Init());  // for TearDown
}

TEST_F(CoreApiTest, CameraAndDeviceListsAndDeviceTypes)
{
    int32_t count = 0;
    // The call fails for want of a buffer but still sets count, which then sizes the vector.
    EXPECT_EQ(VORTA_ERR_BUFFER_SMALL, VORTA_GetCameraList(m_handle, nullptr, 0, &count));
    EXPECT_EQ(8, count);
    std::vector<VORTA_CAMERA_INFO> cams(static_cast<size_t>(count));
    ASSERT_EQ(VORTA_OK, VORTA_GetCameraList(m_handle, cams.data(), count, &count));
    // The entries are checked by position, so the list has to keep a fixed order.
    EXPECT_STREQ("vovu", cams[0].szCameraId);
    EXPECT_EQ(14, cams[0].nAudioCodec);
    EXPECT_EQ(1, cams[0].nPtz);
    // 12 is also the code that VovuCodec writes into VOVU frames for H.265.
    EXPECT_EQ(12, cams[1].nVideoCodec);
    EXPECT_EQ(22, cams[2].nAudioCodec);
    EXPECT_EQ(0, cams[7].nOnline);

    std::vector<VORTA_DEVICE_INFO> devs(8);
    // The capacity of 8 is larger than needed; count must come back as the number of devices, not
    // as the capacity.
    ASSERT_EQ(VORTA_OK, VORTA_GetDeviceList(m_handle, devs.data(), 8, &count));
    EXPECT_EQ(4, count);
    EXPECT_EQ(5, devs[0].nChannels);

    struct Case {
        const char* camera;
        int32_t type;
    } cases[] = {{"vovu", 1}, {"frag", 18}, {"talk21", 21}, {"talk25", 25}};
    // The type is looked up twice, directly by camera and through the camera's device id, and both
    // ways must agree.
    for (const auto& c : cases) {
        int32_t type = 0;
        EXPECT_EQ(VORTA_OK, VORTA_GetDeviceInfoById(m_handle, c.camera, &type));
        EXPECT_EQ(c.type, type);
        char dev[64] = {};
        ASSERT_EQ(VORTA_OK, VORTA_GetDevIdByChnId(m_handle, c.camera, dev));
        // Cleared so that the value of the first lookup cannot pass for the result of the second.
        type = 0;
        EXPECT_EQ(VORTA_OK, VORTA_GetDeviceTypeByDevId(m_handle, dev, &type));
        EXPECT_EQ(c.type, type);
    }
    int32_t type = 0;
    EXPECT_EQ(VORTA_ERR_NO_CAMERA, VORTA_GetDeviceInfoById(m_handle, "nope", &type));
    EXPECT_EQ(VORTA_ERR_NO_DEVICE, VORTA_GetDeviceTypeByDevId(m_handle, "nope", &type));
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_GetDeviceInfoById(m_handle, "vovu", nullptr));
}

TEST_F(CoreApiTest, StreamOpensRefuseUnknownOfflineAndScriptedCases)
{
    Collector c;
    int32_t seq = 0;
    VORTA_REALSTREAM_REQ req = LiveReq("nope");
    EXPECT_EQ(VORTA_ERR_NO_CAMERA, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    req = LiveReq("off");
    EXPECT_EQ(VORTA_ERR_CHANNEL_OFFLINE, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    req = LiveReq("vovu");
    // The camera is valid from here on, so the refusals come from the missing callback and then
    // from the unknown handle.
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_GetRealStream(m_handle, &seq, &req, nullptr, &c, 1000));
    EXPECT_EQ(VORTA_ERR_INVALID_HANDLE, VORTA_GetRealStream(999, &seq, &req, &Collector::Callback, &c, 1000));

    // Scripting takes the full exported name, with its prefix; the journal records the same
    // operation as GetRealStream without it.
    EXPECT_EQ(VORTA_ERR_PARAM, VSIM_ScriptResult("GetRealStream", 0, 1));
    // The last argument is the number of calls to answer: the next two opens return 1000099 and
    // the third opens a real stream.
    ASSERT_EQ(VORTA_OK, VSIM_ScriptResult("VORTA_GetRealStream", 1000099, 2));
    EXPECT_EQ(1000099, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    EXPECT_EQ(1000099, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    // A live stream's number is not valid for the record close. The attempt leaves the stream
    // open, so the matching close succeeds, but only once.
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_CloseRecordStreamBySeq(m_handle, seq, 1000));
    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));

    // The camera that was refused as offline above can be opened as soon as it is switched on,
    // without a new configuration.
    VSIM_SetCameraOnline("off", 1);
    req = LiveReq("off");
    EXPECT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));

    // Taken before the final close, so the last entry is still the open of camera "off". The two
    // scripted answers must be marked as such, which tells them from real results.
    auto j = nlohmann::json::parse(Journal());
    int scripted = 0;
    for (const auto& e : j)
        if (e["op"] == "GetRealStream" && e["scripted"] == true) {
            ++scripted;
            EXPECT_EQ(1000099, e["result"]);
        }
    EXPECT_EQ(2, scripted);
    const auto& last = j.back();
    EXPECT_EQ("GetRealStream", last["op"]);
    EXPECT_EQ(seq, last["seq"]);
    EXPECT_EQ("off", last["args"]["camera"]);
    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));  // before the collector goes
}

TEST_F(CoreApiTest, RecordQueryAndInfoAgreeWithTheIndex)
{
    VORTA_RECORD_QUERY q{};
    std::strcpy(q.szCameraId, "vovu");
    // The window of 100 seconds takes in both records of the camera.
    q.nStartTime = 1700000000;
    q.nEndTime = 1700000100;
    int32_t count = 0;
    VORTA_RECORD_RESULT res{};
    std::strcpy(res.szCameraId, "vovu");
    // GetRecordInfo reads the result of an earlier query, so without one it has nothing to return.
    EXPECT_EQ(VORTA_ERR_NO_QUERY, VORTA_GetRecordInfo(m_handle, &res));
    ASSERT_EQ(VORTA_OK, VORTA_QueryRecord(m_handle, &q, &count, 1000));
    EXPECT_EQ(2, count);
    std::vector<VORTA_RECORD_FILE> files(3);
    // There is room for three entries but only two hits; nCount gives the number filled in.
    res.nCapacity = 3;
    res.pFiles = files.data();
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordInfo(m_handle, &res));
    EXPECT_EQ(2, res.nCount);
    EXPECT_EQ(7, files[0].nIndex);
    EXPECT_EQ(1700000000u, files[0].nBeginTime);
    // Record 7 lasts 3 seconds, which at 25 pictures a second makes the 75 that ClipPatternTest
    // decodes from it.
    EXPECT_EQ(1700000003u, files[0].nEndTime);
    EXPECT_GT(files[0].nSizeKB, 0u);
    EXPECT_EQ(2, files[1].nSourceType);
    // Skips the first hit of the same query: one of two is left, and record 8 moves to files[0].
    res.nFirst = 1;
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordInfo(m_handle, &res));
    EXPECT_EQ(1, res.nCount);
    EXPECT_EQ(8, files[0].nIndex);

    // The field was zero until now, and records of different source types were returned; with 2
    // only one of them matches.
    q.nSourceType = 2;
    ASSERT_EQ(VORTA_OK, VORTA_QueryRecord(m_handle, &q, &count, 1000));
    EXPECT_EQ(1, count);
    // A valid window without records is a success with a count of 0, not an error.
    q.nStartTime = 1800000000;
    q.nEndTime = 1800000001;
    EXPECT_EQ(VORTA_OK, VORTA_QueryRecord(m_handle, &q, &count, 1000));
    EXPECT_EQ(0, count);
    // The end must lie after the start, so an empty window is refused.
    q.nEndTime = q.nStartTime;
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_QueryRecord(m_handle, &q, &count, 1000));
    std::strcpy(q.szCameraId, "nope");
    // The window is made valid again, so that only the unknown camera can cause the refusal.
    q.nEndTime = q.nStartTime + 1;
    EXPECT_EQ(VORTA_ERR_NO_CAMERA, VORTA_QueryRecord(m_handle, &q, &count, 1000));
}

TEST_F(CoreApiTest, PtzGivesTheCamerasResultAfterItsDelayAndIsKept)
{
    VORTA_PTZ_PARAM p{};
    std::strcpy(p.szCameraId, "vovu");
    p.nCommand = VORTA_PTZ_LEFT;
    p.nSpeed = 5;
    EXPECT_EQ(VORTA_OK, VORTA_PtzDirection(m_handle, &p, 1000));
    std::strcpy(p.szCameraId, "ps");
    EXPECT_EQ(1000012, VORTA_PtzDirection(m_handle, &p, 1000));  // configured answer
    // The same command as before with a limit of 10 ms: the camera's answer takes longer than
    // that, so the caller gets a timeout in place of 1000012.
    EXPECT_EQ(VORTA_ERR_TIMEOUT, VORTA_PtzDirection(m_handle, &p, 10));
    std::strcpy(p.szCameraId, "ts");
    EXPECT_EQ(VORTA_ERR_UNSUPPORTED, VORTA_PtzDirection(m_handle, &p, 1000));
    std::strcpy(p.szCameraId, "vovu");
    p.nCommand = 99;
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_PtzDirection(m_handle, &p, 1000));
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_PtzDirection(m_handle, nullptr, 1000));

    int32_t need = 0;
    VSIM_GetPtzCommands(nullptr, 0, &need);
    std::string s(static_cast<size_t>(need), '\0');
    ASSERT_EQ(VORTA_OK, VSIM_GetPtzCommands(s.data(), need, nullptr));
    // Parsing from c_str() stops at the terminating zero that the reported size includes.
    auto cmds = nlohmann::json::parse(s.c_str());
    // Six calls were made and five entries are expected. Failed commands are kept too, in call
    // order and with the result the caller got, such as the timeout in entry 2.
    ASSERT_EQ(5u, cmds.size());
    EXPECT_EQ("vovu", cmds[0]["camera"]);
    EXPECT_EQ(VORTA_PTZ_LEFT, cmds[0]["command"]);
    EXPECT_EQ(5, cmds[0]["speed"]);
    EXPECT_EQ(1000012, cmds[1]["result"]);
    EXPECT_EQ(VORTA_ERR_TIMEOUT, cmds[2]["result"]);
}

TEST_F(CoreApiTest, SwitchPlansAreStoredChangedAndDeleted)
{
    int32_t id = 0;
    // One unknown camera in the comma-separated list refuses the whole plan.
    EXPECT_EQ(VORTA_ERR_NO_CAMERA, AddSwitch(m_handle, &id, "p", "vovu,nope", "wall", 1000));
    // An interval of 0 is refused; the plain AddSwitch takes no interval, and its plan reads back
    // with 10.
    EXPECT_EQ(VORTA_ERR_PARAM, AddSwitchEx(m_handle, &id, "p", 0, "vovu", "wall", 1000));
    ASSERT_EQ(VORTA_OK, AddSwitch(m_handle, &id, "plan A", "vovu,ps", "wall-1", 1000));
    int32_t id2 = 0;
    ASSERT_EQ(VORTA_OK, AddSwitchEx(m_handle, &id2, "plan B", 30, "ts", "wall-2", 1000));
    EXPECT_NE(id, id2);

    VORTA_SWITCH_INFO info{};
    ASSERT_EQ(VORTA_OK, QuerySwitchInfo(m_handle, id, &info));
    EXPECT_STREQ("plan A", info.szName);
    EXPECT_STREQ("vovu,ps", info.szCameraIds);
    EXPECT_EQ(2, info.nCameraCount);
    EXPECT_EQ(10, info.nInterval);

    // A null argument leaves that field as it is: plan A gets new cameras but keeps its name, and
    // plan B below keeps its cameras.
    ASSERT_EQ(VORTA_OK, ModifySwitch(m_handle, id, nullptr, "frag", nullptr, 1000));
    ASSERT_EQ(VORTA_OK, ModifySwitchEx(m_handle, id2, "plan B2", 5, nullptr, nullptr, 1000));
    EXPECT_EQ(VORTA_ERR_NO_SWITCH, ModifySwitch(m_handle, 999, "x", nullptr, nullptr, 1000));

    VORTA_SWITCH_INFO plans[1];
    // Room for one plan while two exist. The call reports the small buffer, yet fills the entry
    // that fits and sets nCount to the full number, so a caller can retry with enough room.
    VORTA_SWITCH_LIST list{1, 0, plans};
    EXPECT_EQ(VORTA_ERR_BUFFER_SMALL, QuerySwitchList(m_handle, &list, 1000));
    EXPECT_EQ(2, list.nCount);
    EXPECT_STREQ("plan A", plans[0].szName);
    EXPECT_STREQ("frag", plans[0].szCameraIds);

    ASSERT_EQ(VORTA_OK, QuerySwitchInfo(m_handle, id2, &info));
    EXPECT_STREQ("plan B2", info.szName);
    EXPECT_EQ(5, info.nInterval);
    EXPECT_STREQ("ts", info.szCameraIds);

    EXPECT_EQ(VORTA_OK, DelSwitch(m_handle, id, 1000));
    // The id is gone after the first delete, for a second delete as well as for a query.
    EXPECT_EQ(VORTA_ERR_NO_SWITCH, DelSwitch(m_handle, id, 1000));
    EXPECT_EQ(VORTA_ERR_NO_SWITCH, QuerySwitchInfo(m_handle, id, &info));
}

TEST_F(CoreApiTest, AudioSendCallbacksKeepWhatArrivesPerUserValue)
{
    VORTA_AUDIO_SEND_CB talk = nullptr, call = nullptr;
    int64_t talkUser = 0, callUser = 0;
    ASSERT_EQ(VORTA_OK, VORTA_GetSdkAudioCallbackInfo(m_handle, &talk, &talkUser));
    // Both callbacks come from the same handle; the user value passed back with each block is what
    // keeps their data apart.
    ASSERT_EQ(VORTA_OK, VORTA_GetAudioSendFunCallBack(m_handle, &call, &callUser));
    ASSERT_NE(nullptr, talk);
    EXPECT_NE(talkUser, callUser);
    uint8_t got[16] = {};
    // Started at -1 so that the zeros expected below must have been written by the call.
    int32_t total = -1, blocks = -1;
    // Nothing arrived yet: nothing to copy, also into a buffer.
    ASSERT_EQ(VORTA_OK, VSIM_GetAudioSent(static_cast<int32_t>(talkUser), got, sizeof got, &total, &blocks));
    EXPECT_EQ(0, total);
    EXPECT_EQ(0, blocks);
    const uint8_t a[] = {0, 0, 1, 0xF0, 14, 2, 2, 0, 0xD5, 0x55};
    EXPECT_EQ(VORTA_OK, talk(a, sizeof a, static_cast<int32_t>(talkUser)));
    // Sends the last two bytes of a again as a second block. Blocks are joined in order: 10 + 2 =
    // 12 bytes in 2 blocks, so got[10] is a[8], 0xD5.
    EXPECT_EQ(VORTA_OK, talk(a + 8, 2, static_cast<int32_t>(talkUser)));
    EXPECT_EQ(VORTA_OK, call(a, 4, static_cast<int32_t>(callUser)));
    // The refused call adds nothing: the total stays 12 and the block count 2.
    EXPECT_EQ(VORTA_ERR_PARAM, talk(nullptr, 4, static_cast<int32_t>(talkUser)));

    ASSERT_EQ(VORTA_OK, VSIM_GetAudioSent(static_cast<int32_t>(talkUser), got, sizeof got, &total, &blocks));
    EXPECT_EQ(12, total);
    EXPECT_EQ(2, blocks);
    EXPECT_EQ(0, std::memcmp(got, a, sizeof a));
    EXPECT_EQ(0xD5, got[10]);
    // Without a buffer the call still reports the totals.
    ASSERT_EQ(VORTA_OK, VSIM_GetAudioSent(static_cast<int32_t>(callUser), nullptr, 0, &total, &blocks));
    EXPECT_EQ(4, total);

    VORTA_Logout(m_handle);
    // The function pointer can still be called after the logout, but its user value no longer
    // leads to a valid session.
    EXPECT_EQ(VORTA_ERR_INVALID_HANDLE, talk(a, 4, static_cast<int32_t>(talkUser)));
}

TEST_F(CoreApiTest, TalkBroadcastAndCallsOpenOnlyOnTalkCameras)
{
    Collector c;
    int32_t seq = 0;
    VORTA_TALK_REQ t{};
    std::strcpy(t.szCameraId, "ts");
    EXPECT_EQ(VORTA_OK, VORTA_GetTalkStream(m_handle, &seq, &t, &Collector::Callback, &c, 1000));  // has audio
    EXPECT_EQ(VORTA_OK, VORTA_CloseTalkStreamBySeq(m_handle, seq, 1000));
    std::strcpy(t.szCameraId, "hevc");
    EXPECT_EQ(VORTA_ERR_UNSUPPORTED, VORTA_GetTalkStream(m_handle, &seq, &t, &Collector::Callback, &c, 1000));

    // The second entry leaves out AudioType and is still accepted.
    const char* good =
        R"({"params": {"TalkDevList": [{"CameraId": "talk21", "AudioType": 2}, {"CameraId": "talk25"}]}})";
    const char* unknown = R"({"params": {"TalkDevList": [{"CameraId": "nope"}]}})";
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_StartBroadcast(m_handle, &seq, "{not json", nullptr, nullptr, 1000));
    EXPECT_EQ(VORTA_ERR_NO_CAMERA, VORTA_StartBroadcast(m_handle, &seq, unknown, nullptr, nullptr, 1000));
    ASSERT_EQ(VORTA_OK, VORTA_StartBroadcast(m_handle, &seq, good, 0, nullptr, 1000));
    // A broadcast number is not valid for the talk close, and the attempt leaves the broadcast
    // open for its own close.
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_CloseTalkStreamBySeq(m_handle, seq, 1000));
    EXPECT_EQ(VORTA_OK, VORTA_CloseBroadcastStream(m_handle, nullptr, seq, 1000));

    ASSERT_EQ(VORTA_OK, VORTA_StartCall(m_handle, "talk21", 1, &seq, &Collector::Callback, &c, 1000));
    EXPECT_EQ(VORTA_OK, VORTA_ByeCall(m_handle, seq, nullptr, 0, 1000));
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_ByeCall(m_handle, seq, nullptr, 0, 1000));
    // A call opened by invitation is ended with StopCall, the one before it with ByeCall.
    ASSERT_EQ(VORTA_OK, VORTA_InviteCall(m_handle, &seq, "talk25", &Collector::Callback, &c, 1000));
    EXPECT_EQ(VORTA_OK, VORTA_StopCall(m_handle, seq, nullptr, 1000));
    EXPECT_EQ(VORTA_ERR_CHANNEL_OFFLINE, VORTA_StartCall(m_handle, "off", 0, &seq, &Collector::Callback, &c, 1000));

    int32_t s1 = 0, s2 = 0;
    std::strcpy(t.szCameraId, "talk21");
    ASSERT_EQ(VORTA_OK, VORTA_GetTalkStream(m_handle, &s1, &t, &Collector::Callback, &c, 1000));
    ASSERT_EQ(VORTA_OK, VORTA_GetTalkStream(m_handle, &s2, &t, &Collector::Callback, &c, 1000));
    // Closing by camera ends both talk streams on it, so neither number can be closed afterwards.
    EXPECT_EQ(VORTA_OK, VORTA_CloseTalkStreamByCameralId(m_handle, "talk21", 1000));
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_CloseTalkStreamBySeq(m_handle, s1, 1000));
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_CloseTalkStreamBySeq(m_handle, s2, 1000));
}

TEST_F(CoreApiTest, ConfigurationErrorsAreRefusedAndExplained)
{
    struct Case {
        const char* json;
        // Part of the expected message, so that a case cannot pass by failing for another reason.
        // In the last case 96 lines in 2 slices would leave 48 lines each, while the required 128
        // give 64.
        const char* why;
    } cases[] = {
        {"{", "JSON"},
        {R"({"users": []})", "user"},
        {R"({"users": [{"name": "a"}], "devices": [{"id": "d", "type": 18}],
             "cameras": [{"id": "c", "device": "d", "profile": {"codec": "h265"}}]})",
         "H.264"},
        {R"({"users": [{"name": "a"}], "devices": [{"id": "d"}],
             "cameras": [{"id": "c", "device": "x", "profile": {}}]})",
         "unknown device"},
        {R"({"users": [{"name": "a"}], "devices": [{"id": "d"}],
             "cameras": [{"id": "c", "device": "d", "profile": {"width": 7}}]})",
         "width"},
        {R"({"users": [{"name": "a"}], "devices": [{"id": "d"}],
             "cameras": [{"id": "c", "device": "d", "profile": {"codec": "h265", "slices": 4}}]})",
         "slices apply to H.264"},
        {R"({"users": [{"name": "a"}], "devices": [{"id": "d"}],
             "cameras": [{"id": "c", "device": "d", "profile": {"slices": 17}}]})",
         "\"slices\" must be within 1..16"},
        {R"({"users": [{"name": "a"}], "devices": [{"id": "d"}],
             "cameras": [{"id": "c", "device": "d", "profile": {"height": 96, "slices": 2}}]})",
         "2 slices need at least 128 lines"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VORTA_ERR_CONFIG, VSIM_LoadConfigText(c.json)) << c.json;
        char why[512];
        VSIM_GetLastError(why, sizeof why);
        EXPECT_NE(nullptr, std::strstr(why, c.why)) << why;
    }
    // The previous platform is still there.
    int32_t type = 0;
    // Eight refused loads have left the platform and the login on it untouched.
    EXPECT_EQ(VORTA_OK, VORTA_GetDeviceInfoById(m_handle, "frag", &type));
    // The built-in default is valid and has every kind of camera.
    ASSERT_EQ(VORTA_OK, VSIM_LoadDefaultConfig());
    int32_t h = 0;
    // A successful load replaces the platform, so the test logs in again, with the account of the
    // default configuration.
    ASSERT_EQ(VORTA_OK, VORTA_Login("127.0.0.1", 9000, "admin", "admin123", &h));
    int32_t n = 0;
    VORTA_GetCameraList(h, nullptr, 0, &n);
    EXPECT_GE(n, 8);
}

TEST_F(CoreApiTest, MakeSequenceNeverRepeatsAStreamSeq)
{
    int32_t a = 0, b = 0, live = 0;
    Collector c;
    // Declared after the collector and so destroyed before it, which matters when a failed ASSERT
    // leaves the test early with the stream still open.
    StreamCloser closer{m_handle, live, &VORTA_CloseRealStreamBySeq};
    VORTA_REALSTREAM_REQ req = LiveReq("vovu");
    ASSERT_EQ(VORTA_OK, VORTA_MakeSequence(m_handle, &a));
    ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &live, &req, &Collector::Callback, &c, 1000));
    // The stream is opened between the two calls, so its number would collide if streams and
    // MakeSequence counted separately.
    ASSERT_EQ(VORTA_OK, VORTA_MakeSequence(m_handle, &b));
    EXPECT_NE(a, b);
    EXPECT_NE(a, live);
    EXPECT_NE(b, live);
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_MakeSequence(m_handle, nullptr));
    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, live, 1000));
}

}  // namespace
