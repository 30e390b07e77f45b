// libvorta_ext.so exports exactly the 128 VORTA_* functions of its interface, and nothing else;
// VORTA_StopRecordToFLV is a second name of VORTA_StopRecordEx, not a function of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// Compares the dynamic symbol table of the built library with the list below, in both directions.
// The test runs nm, sorts each defined symbol by its type letter into functions and everything
// else, and then reports listed names that are absent, functions that are not listed, and data
// symbols. A set swallows a name entered twice, so the check for 128 entries also catches a
// duplicate in the list. Adding or removing an export means changing both the list and that
// number.
const std::set<std::string> kExpected = {
    // lifecycle
    "VORTA_InitExt",
    "VORTA_UnitExt",
    // real-play
    "VORTA_StartRealplay",
    "VORTA_StartRealplayPreview",
    "VORTA_StartRealplayAsync",
    "VORTA_StartRealplayWithCallback",
    "VORTA_StartRealplayEx",
    "VORTA_ChangePlayWndBySeq",
    "VORTA_StopRealplayBySeq",
    "VORTA_StopRealplayBySeqAsync",
    "VORTA_SetRealPlayResultCallback",
    "VORTA_SetStopRealPlayResultCallback",
    "VORTA_GetRealYUVStream",
    "VORTA_CloseRealYUVStreamBySeq",
    // player controls
    "VORTA_OpenAudio",
    "VORTA_OpenAudioShare",
    "VORTA_GetVolume",
    "VORTA_SetVolume",
    "VORTA_SetAudioChannel",
    "VORTA_GetAudioChannelState",
    "VORTA_GetAudioChannels",
    "VORTA_PicCapture",
    "VORTA_GetFrameTime",
    "VORTA_GetPlayPos",
    "VORTA_GetColor",
    "VORTA_AdjustColor",
    "VORTA_PlayOneByOne",
    "VORTA_PlayOneByOneBack",
    "VORTA_Play",
    "VORTA_RegisterDrawFun",
    "VORTA_SetDecCallback",
    "VORTA_GetPictureSize",
    "VORTA_GetRealFrameBitRate",
    "VORTA_SetDisplayRegion",
    "VORTA_SetVORTADemuxDecCallback",
    // supervision
    "VORTA_SetMediaDataCompleteCallback",
    "VORTA_SetMediaDataFirstFrameCallback",
    "VORTA_SetMediaDataDisconnectCallback",
    "VORTA_SetMediaDataDisconnectTimer",
    // remote and local playback
    "VORTA_StartPlaybackByFile",
    "VORTA_StartPlaybackByFileWithCallback",
    "VORTA_StartPlaybackByTime",
    "VORTA_StartPlaybackByTimeWithCallback",
    "VORTA_StartPlaybackByStreamType",
    "VORTA_StartPlaybackByStreamTypeWithCallback",
    "VORTA_PausePlaybackBySeq",
    "VORTA_ResumePlaybackBySeq",
    "VORTA_SeekPlaybackBySeq",
    "VORTA_SetPlaybackSpeed",
    "VORTA_SetBackwardPlaybackSpeed",
    "VORTA_StopPlaybackBySeq",
    "VORTA_StopPlaybackByCameraId",
    "VORTA_SynchroStopPlaybackBySeq",
    "VORTA_SynchroStopPlaybackByCameraId",
    "VORTA_SetPlaybackPosCallback",
    "VORTA_GetRemotePlayedTime",
    "VORTA_SetRemotePlayedTime",
    "VORTA_SetVORTAStreamCBPFBySeq",
    "VORTA_StartPlaybackByLocal",
    "VORTA_StartPlaybackByLocalWithCallback",
    "VORTA_SeekLocalPlaybackBySeq",
    "VORTA_GetFileTotalTime",
    "VORTA_GetFilePlayedTime",
    "VORTA_SetFilePlayedTime",
    "VORTA_GetPlaybackTimeByLocal",
    "VORTA_IsLocalPlay",
    // download and local recording
    "VORTA_DownloadRecordByFile",
    "VORTA_DownloadRecordByFileEx",
    "VORTA_DownloadRecordByTime",
    "VORTA_DownloadRecordByTimeEx",
    "VORTA_StopDownloadRecord",
    "VORTA_StopDownloadRecordByFileName",
    "VORTA_StopDownloadRecordAndGetFileNum",
    "VORTA_SynchroStopDownloadRecord",
    "VORTA_SynchroStopDownloadRecordByFileName",
    "VORTA_SynchroStopDownloadRecordAndGetFileNum",
    "VORTA_PauseDownloadRecord",
    "VORTA_PauseDownloadRecordByFileName",
    "VORTA_ResumeDownloadRecord",
    "VORTA_ResumeDownloadRecordByFileName",
    "VORTA_GetDownloadPos",
    "VORTA_SetDownloadFinishedCallback",
    "VORTA_SetDownloadNetErrorCallback",
    "VORTA_SetDownloadProgressCallback",
    "VORTA_SetVORTADownloadProgressBySeq",
    "VORTA_SetVORTADownloadFinishedBySeq",
    "VORTA_SetVORTADownloadDataCallbackBySeq",
    "VORTA_SetDownloadPartition",
    "VORTA_FileCut",
    "VORTA_GetFileNameFormDownloadInfoBySeq",
    "VORTA_StartRecord",
    "VORTA_StartRecordEx",
    "VORTA_StartRecordToFLV",
    "VORTA_StopRecord",
    "VORTA_StopRecordEx",
    "VORTA_StopRecordToFLV",
    "VORTA_StartRecordByCameraId",
    "VORTA_StopRecordCameraIdBySeq",
    // voice
    "VORTA_StartTalk",
    "VORTA_StopTalk",
    "VORTA_StopTalkBySeq",
    "VORTA_StopTalkByCameraId",
    "VORTA_OpenAudioRecord",
    "VORTA_OpenAudioRecordExt",
    "VORTA_StartBroadcastExt",
    "VORTA_StopBroadcast",
    "VORTA_StartCallExt",
    "VORTA_StopCallExt",
    "VORTA_InviteCallExt",
    "VORTA_ByeCallExt",
    // overlays, tasks, PTZ and snapshots
    "VORTA_SetOsdTxt",
    "VORTA_SetOsdTxtEx",
    "VORTA_CleanUpOsdInfo",
    "VORTA_SetIvsShowFlag",
    "VORTA_SetIVSAlarmInfo",
    "VORTA_AsyncPtzDirection",
    "VORTA_SetPtzDirectionResultCallback",
    "VORTA_SnapPictureByCameraId",
    "VORTA_StartTask",
    "VORTA_StopTask",
    "VORTA_CloseTasksByDLLHandle",
    "VORTA_AddSwitch",
    "VORTA_AddSwitchEx",
    "VORTA_ModifySwitch",
    "VORTA_ModifySwitchEx",
    "VORTA_DelSwitch",
    "VORTA_QuerySwitchList",
    "VORTA_QuerySwitchInfo",
};

// The separator goes before every name but the first, so a and b give "a, b" and an empty set
// gives an empty string. The names come out sorted, as the set keeps them.
std::string Join(const std::set<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

TEST(ExtExports, DynamicSymbolsAreExactlyTheExports)
{
    // The whole table of the interface: 12 real-play, 21 player control, 5 overlay, 19 remote and 8
    // local playback, 24 download, 8 local recording, 4 supervision, 6 talk, 6 broadcast and calls,
    // 10 tasks and switch plans, 3 PTZ and snapshot, 2 lifecycle.
    ASSERT_EQ(kExpected.size(), 128u);
    // The option -D reads the dynamic table, the one other modules link against, and
    // --defined-only leaves out the symbols the library merely imports. VORTA_EXT_LIBRARY has to
    // be a string naming the library file.
    const std::string cmd = std::string("nm -D --defined-only ") + VORTA_EXT_LIBRARY;
    FILE* pipe = popen(cmd.c_str(), "r");
    // This only shows that a shell could be started. If nm itself cannot run, the pipe is still
    // valid and the failure appears in the exit status read by pclose.
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::string> code;  // name -> address
    std::set<std::string> other;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[40] = {0};
        char type = 0;
        // The scan widths 39 and 399 are one less than the buffers, leaving room for the
        // terminating zero. A line without all three pieces, such as an empty one, is skipped.
        char name[400] = {0};
        // "<address> <type> <name>"
        if (std::sscanf(line, "%39s %c %399s", address, &type, name) != 3) continue;
        std::string sym(name);
        // T is a function, W a weak symbol not marked as an object, and i an indirect function
        // whose target is chosen at load time; all three count as exports. Absolute symbols (A)
        // are ignored, and any other letter, such as D, B or V, lands among the data symbols.
        if (type == 'T' || type == 'W' || type == 'i') {
            // The address is kept as nm's text, which is enough to tell whether two names share
            // one function.
            code[sym] = address;
        } else if (type != 'A') {
            other.insert(sym);
        }
    }
    // Checked before the comparison, so that an nm that failed is reported as such and not as a
    // library lacking its exports.
    ASSERT_EQ(pclose(pipe), 0);
    // Data symbols the C++ runtime needs (e.g. type information) would show here as well.
    EXPECT_TRUE(other.empty()) << "unexpected data symbols: " << Join(other);
    // Both differences are needed: a renamed function shows up once under its old name as missing
    // and once under its new name as extra.
    std::set<std::string> missing;
    std::set<std::string> extra;
    for (const std::string& n : kExpected)
        if (!code.count(n)) missing.insert(n);
    for (const auto& [n, address] : code)
        if (!kExpected.count(n)) extra.insert(n);
    // These checks do not end the test, so a single run lists the missing and the extra names
    // together.
    EXPECT_TRUE(missing.empty()) << "missing: " << Join(missing);
    EXPECT_TRUE(extra.empty()) << "extra: " << Join(extra);
    // One function under two names: both symbols stand at the same address.
    ASSERT_TRUE(code.count("VORTA_StopRecordEx") && code.count("VORTA_StopRecordToFLV"));
    // The presence check above has to come first: operator[] creates an empty address for an
    // absent name, and two empty addresses would compare as equal.
    EXPECT_EQ(code["VORTA_StopRecordToFLV"], code["VORTA_StopRecordEx"]);
}

}  // namespace
