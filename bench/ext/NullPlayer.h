// A player backend that accepts every call and keeps nothing, for benchmarks of the extension's own
// work: a recording player would spend more than the code measured.
#pragma once

#include "LumoPlayer.h"

// Every override answers with a constant and touches none of its arguments. The class adds no
// fields, so calls have no effect on one another and may come in any order. Actions return 1,
// which stands for accepted; queries that would need a real picture or stream return 0.
class NullPlayer : public ILumoPlayerBackend {
public:
    int32_t setStreamOpenMode(int32_t) override { return 1; }
    int32_t openStream(const void*, uint32_t, uint32_t) override { return 1; }
    int32_t closeStream() override { return 1; }
    // Accepts the data without reading or copying it, so the caller's buffer need not outlive the
    // call.
    int32_t inputData(const void*, uint32_t) override { return 1; }
    // Stays 0 however much inputData has taken, as nothing is queued.
    uint32_t getSourceBufferRemain() override { return 0; }
    int32_t setWholeFrameInput(int32_t) override { return 1; }
    int32_t inputEnd() override { return 1; }
    int32_t openFile(const char*) override { return 1; }
    int32_t closeFile() override { return 1; }
    int32_t play(HWND) override { return 1; }
    int32_t stop() override { return 1; }
    // The pointer and user data are not stored, here or in the other callback setters, so no
    // callback ever fires; code that waits for a picture or for the file's end would wait in vain.
    int32_t SetVisibleDecCallBack(LumoDecCallBack, void*) override { return 1; }
    int32_t SetDecCallBackEx(LumoDecCallBack, void*) override { return 1; }
    int32_t registerDrawFun(LumoDrawCallBack, void*) override { return 1; }
    int32_t setIVSCallBack(LumoIvsCallBack, void*) override { return 1; }
    int32_t SetDemuxCallBack(LumoDemuxCallBack, void*) override { return 1; }
    int32_t setFileEndCallBack(LumoFileEndCallBack, void*) override { return 1; }
    int32_t SetFileTimeDoneCallBack(LumoFileTimeCallBack, void*) override { return 1; }
    int32_t OpenAudioRecord(LumoAudioCaptureCallBack, int32_t, int32_t, int32_t, int32_t, void*) override { return 1; }
    int32_t CloseAudioRecord() override { return 1; }
    int32_t openSound() override { return 1; }
    int32_t closeSound() override { return 1; }
    int32_t openSoundShare() override { return 1; }
    int32_t closeSoundShare() override { return 1; }
    // The largest uint16_t value, whatever setVolume was given before.
    uint16_t getVolume() override { return 0xFFFF; }
    int32_t setVolume(uint16_t) override { return 1; }
    int32_t ChooseAudio(int32_t, int32_t) override { return 1; }
    int32_t GetAudioChooseState(int32_t, int32_t*) override { return 1; }
    int32_t GetAudioChannels(uint32_t*) override { return 1; }
    int32_t getColor(int32_t, int32_t*, int32_t*, int32_t*, int32_t*) override { return 1; }
    int32_t setColor(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 1; }
    // Returns 0 and leaves both outputs unwritten, so the caller must go by the result and not
    // read the sizes.
    int32_t getPictureSize(int32_t*, int32_t*) override { return 0; }
    int32_t getPic(void*, uint32_t, uint32_t*, int32_t) override { return 0; }
    int32_t GetRealFrameBitRate(double*) override { return 0; }
    int32_t setDisplayRegion(int32_t, const LUMORECT*, HWND, int32_t) override { return 1; }
    int32_t queryPlayInfo(int32_t, void*, int32_t, int32_t*) override { return 0; }
    int32_t EnableLargePicAdjustment(int32_t) override { return 1; }
    int32_t Pause(int32_t) override { return 1; }
    int32_t fast() override { return 1; }
    int32_t slow() override { return 1; }
    int32_t SetPlayDirection(int32_t) override { return 1; }
    int32_t playOneByOne() override { return 1; }
    int32_t playOneByOneBack() override { return 1; }
    // Position and times stay at zero even after setPlayPos or SetPlayedTimeEx has returned 1.
    double getPlayPos() override { return 0.0; }
    int32_t setPlayPos(double) override { return 1; }
    uint32_t getPlayedTime() override { return 0; }
    uint32_t GetPlayedTimeEx() override { return 0; }
    int32_t SetPlayedTimeEx(uint32_t) override { return 1; }
    uint32_t GetFileTime() override { return 0; }
    int32_t startRecord(const char*, int32_t) override { return 1; }
    int32_t stopRecord() override { return 1; }
};

// Matches what LumoPlayer_SetBackendFactory takes; both arguments are ignored. The benchmarks
// install it before they register streams or playbacks, and set the factory back to nullptr after
// VORTA_UnitExt and VORTA_InitExt.
inline ILumoPlayerBackend* MakeNullPlayer(int32_t, int32_t)
{
    // A new object for each call, handed out as a raw pointer that nothing here keeps or deletes.
    return new NullPlayer;
}
