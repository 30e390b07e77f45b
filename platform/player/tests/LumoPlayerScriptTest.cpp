// The scripted backend: journal, scripted results and fired callbacks.

#include "LumoPlayerScript.h"

#include <gtest/gtest.h>

namespace {

// Checks the scripted player backend: CLumoPlayer objects are used as usual, while CLumoScript
// shows what they were called with, decides what they return and fires their callbacks. The
// fixture installs the script before each test and uninstalls it afterwards. The callbacks copy
// arguments into a Seen reached through pUser, so a Seen must outlive the player it is registered
// with.
struct Seen {
    int32_t nPort = 0;
    HDC hDc = nullptr;
    int32_t nSize = 0;
    int32_t nType = 0;
    void* pUser = nullptr;
};

void OnDraw(int32_t nPort, HDC hDc, void* pUser)
{
    Seen* s = static_cast<Seen*>(pUser);
    s->nPort = nPort;
    s->hDc = hDc;
    s->pUser = pUser;
}

void OnDecode(int32_t nPort, const char*, int32_t nSize, const LUMO_FRAME_INFO* pInfo, void* pUser, int32_t)
{
    Seen* s = static_cast<Seen*>(pUser);
    s->nPort = nPort;
    s->nSize = nSize;
    s->nType = pInfo->nType;
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { CLumoScript::Install(); }
    void TearDown() override { CLumoScript::Uninstall(); }
};

TEST_F(ScriptTest, RecordsCallsWithArgumentsInOrder)
{
    {
        // The inner block destroys the player before the journal is read, so that dtor is recorded
        // as the last call.
        CLumoPlayer player(101, 2);
        const uint8_t header[4] = {'I', 'M', 'K', 'H'};
        player.setStreamOpenMode(STREAME_FILE);
        player.openStream(header, 4, LUMO_SOURCE_BUFFER_FILE);
        player.inputData("abc", 3);
        LUMORECT rc{1, 2, 3, 4};
        player.setDisplayRegion(1, &rc, nullptr, 1);
        player.setPlayPos(0.5);
        player.startRecord("/tmp/x.avi", LUMO_RECORD_AVI);
        EXPECT_EQ(CLumoScript::LivePlayers(), 1);
    }
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
    std::vector<std::string> expected = {
        "ctor",       "setStreamOpenMode", "openStream", "inputData", "setDisplayRegion",
        "setPlayPos", "startRecord",       "dtor"};
    EXPECT_EQ(CLumoScript::Methods(101), expected);
    auto calls = CLumoScript::Calls(101);
    EXPECT_EQ(calls[0].vArgs, (std::vector<int64_t>{101, 2}));
    EXPECT_EQ(calls[1].vArgs, (std::vector<int64_t>{1}));
    // The header pointer is not journalled as a number: the arguments keep the length and the
    // buffer size, and the bytes themselves are in vData.
    EXPECT_EQ(calls[2].vArgs, (std::vector<int64_t>{4, LUMO_SOURCE_BUFFER_FILE}));
    EXPECT_EQ(calls[2].vData, (std::vector<uint8_t>{'I', 'M', 'K', 'H'}));
    EXPECT_EQ(std::string(calls[3].vData.begin(), calls[3].vData.end()), "abc");
    EXPECT_EQ(calls[4].rect.right, 3);
    EXPECT_EQ(calls[4].vArgs, (std::vector<int64_t>{1, 1}));
    EXPECT_DOUBLE_EQ(calls[5].fArg, 0.5);
    EXPECT_EQ(calls[6].strText, "/tmp/x.avi");
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].nOrder, calls[i - 1].nOrder);
}

TEST_F(ScriptTest, QueuedResultsComeFirstThenPortThenAnyPort)
{
    CLumoPlayer a(101, 1), b(102, 1);
    CLumoScript::SetResult("inputData", 0);
    CLumoScript::SetResult("inputData", 7, 102);
    CLumoScript::PushResult("inputData", 5, 101);
    CLumoScript::SetResult("getSourceBufferRemain", 1234);
    // The pushed 5 is used up by the first call; the second falls back to the 0 set for any port,
    // because 7 was set for port 102 only.
    EXPECT_EQ(a.inputData("x", 1), 5);
    EXPECT_EQ(a.inputData("x", 1), 0);
    EXPECT_EQ(b.inputData("x", 1), 7);
    EXPECT_EQ(b.getSourceBufferRemain(), 1234u);
    EXPECT_EQ(a.play(nullptr), 1);  // unscripted default

    int32_t w = 0, h = 0;
    CLumoScript::SetPictureSize(352, 288);
    EXPECT_EQ(a.getPictureSize(&w, &h), 1);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    int32_t out[6] = {};
    int32_t len = 0;
    EXPECT_EQ(a.queryPlayInfo(LUMO_QUERY_FRAME_DATETIME, out, sizeof(out), &len), 0);
    // Six 32-bit values of 4 bytes each, which is why a buffer of 8 bytes is refused further down.
    std::vector<uint8_t> value(24, 0);
    value[0] = 0xEA;  // year 2026 = 0x7EA, little-endian
    value[1] = 0x07;
    CLumoScript::SetQueryResult(LUMO_QUERY_FRAME_DATETIME, value);
    EXPECT_EQ(a.queryPlayInfo(LUMO_QUERY_FRAME_DATETIME, out, sizeof(out), &len), 1);
    EXPECT_EQ(len, 24);
    EXPECT_EQ(out[0], 2026);
    EXPECT_EQ(a.queryPlayInfo(LUMO_QUERY_FRAME_DATETIME, out, 8, &len), 0);  // buffer too small
}

TEST_F(ScriptTest, FiresTheLatestInstalledCallbackOfAPort)
{
    Seen seen;
    EXPECT_FALSE(CLumoScript::FireDraw(103, nullptr));
    {
        CLumoPlayer p(103, 1);
        p.registerDrawFun(&OnDraw, &seen);
        p.SetDecCallBackEx(&OnDecode, &seen);
        // The handle is only stored and compared, so any non-null value will do.
        HDC fake = reinterpret_cast<HDC>(0x10);
        EXPECT_TRUE(CLumoScript::FireDraw(103, fake));
        EXPECT_EQ(seen.nPort, 103);
        EXPECT_EQ(seen.hDc, fake);
        LUMO_FRAME_INFO info{};
        info.nType = LUMO_FRAME_I420;
        EXPECT_TRUE(CLumoScript::FireDecode(103, "yuv", 3, &info));
        EXPECT_EQ(seen.nSize, 3);
        EXPECT_EQ(seen.nType, LUMO_FRAME_I420);
        // Installing null takes the callback away, and firing then reports false.
        p.registerDrawFun(nullptr, nullptr);
        EXPECT_FALSE(CLumoScript::FireDraw(103, fake));
    }
    // The player is already destroyed, so OnDecode, which reads pInfo without a check, is not
    // reached with this null.
    EXPECT_FALSE(CLumoScript::FireDecode(103, "yuv", 3, nullptr));  // player gone
}

}  // namespace
