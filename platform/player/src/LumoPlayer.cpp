// CLumoPlayer: forwards every operation to the backend the process-wide factory made for it.

#include "LumoPlayer.h"

#include <atomic>

namespace {

// Starts as null, which makes the constructor fall back to LumoPlayer_CreateEngine. It is atomic
// because one thread may swap the factory while another constructs a player; the constructor then
// sees either the old pointer or the new one.
std::atomic<LumoBackendFactory> g_factory{nullptr};

}  // namespace

// Swaps the factory and hands back the previous one in a single atomic step, so the caller can
// restore it later. Passing null brings back the built-in engine. Existing players are not
// affected, since the pointer is read only while a player is constructed.
extern "C" LumoBackendFactory LumoPlayer_SetBackendFactory(LumoBackendFactory pfn)
{
    return g_factory.exchange(pfn);
}

// Picks the backend once, for the whole life of the player. Construction does not report a missing
// backend: m_pBackend simply stays null and each forwarding method then returns zero.
CLumoPlayer::CLumoPlayer(int32_t nPort, int32_t nProviderType) : m_nPort(nPort), m_pBackend(nullptr)
{
    // Loaded into a local so that the null test and the call use the same pointer, even if another
    // thread swaps the factory in between.
    LumoBackendFactory pfn = g_factory.load();
    // The fallback depends on whether a factory is set, not on what it returns. A factory that
    // returns null leaves the player without a backend; the engine is not tried as a second
    // choice.
    m_pBackend = pfn ? pfn(nPort, nProviderType) : LumoPlayer_CreateEngine(nPort, nProviderType);
}

CLumoPlayer::~CLumoPlayer()
{
    // The player owns its backend. Deleting null does nothing, so a player that never got a
    // backend is destroyed the same way.
    delete m_pBackend;
}

// The pattern for the methods below: with a backend, its result is passed on unchanged; without
// one, the result is 0 and nothing else happens.
int32_t CLumoPlayer::setStreamOpenMode(int32_t nMode)
{
    return m_pBackend ? m_pBackend->setStreamOpenMode(nMode) : 0;
}

int32_t CLumoPlayer::openStream(const void* pHeader, uint32_t nHeaderLen, uint32_t nBufSize)
{
    return m_pBackend ? m_pBackend->openStream(pHeader, nHeaderLen, nBufSize) : 0;
}

int32_t CLumoPlayer::closeStream()
{
    return m_pBackend ? m_pBackend->closeStream() : 0;
}

int32_t CLumoPlayer::inputData(const void* pData, uint32_t nLen)
{
    return m_pBackend ? m_pBackend->inputData(pData, nLen) : 0;
}

// A zero can mean that there is no backend or that the backend itself reports zero; the caller
// can't tell them apart here.
uint32_t CLumoPlayer::getSourceBufferRemain()
{
    return m_pBackend ? m_pBackend->getSourceBufferRemain() : 0;
}

int32_t CLumoPlayer::setWholeFrameInput(int32_t bWhole)
{
    return m_pBackend ? m_pBackend->setWholeFrameInput(bWhole) : 0;
}

int32_t CLumoPlayer::inputEnd()
{
    return m_pBackend ? m_pBackend->inputEnd() : 0;
}

int32_t CLumoPlayer::openFile(const char* szPath)
{
    return m_pBackend ? m_pBackend->openFile(szPath) : 0;
}

int32_t CLumoPlayer::closeFile()
{
    return m_pBackend ? m_pBackend->closeFile() : 0;
}

int32_t CLumoPlayer::play(HWND hWnd)
{
    return m_pBackend ? m_pBackend->play(hWnd) : 0;
}

int32_t CLumoPlayer::stop()
{
    return m_pBackend ? m_pBackend->stop() : 0;
}

// The function and its user pointer are handed to the backend and not kept here, so without a
// backend the registration is lost and the 0 is the only sign of it.
int32_t CLumoPlayer::SetVisibleDecCallBack(LumoDecCallBack pfn, void* pUser)
{
    return m_pBackend ? m_pBackend->SetVisibleDecCallBack(pfn, pUser) : 0;
}

int32_t CLumoPlayer::SetDecCallBackEx(LumoDecCallBack pfn, void* pUser)
{
    return m_pBackend ? m_pBackend->SetDecCallBackEx(pfn, pUser) : 0;
}

int32_t CLumoPlayer::registerDrawFun(LumoDrawCallBack pfn, void* pUser)
{
    return m_pBackend ? m_pBackend->registerDrawFun(pfn, pUser) : 0;
}

int32_t CLumoPlayer::setIVSCallBack(LumoIvsCallBack pfn, void* pUser)
{
    return m_pBackend ? m_pBackend->setIVSCallBack(pfn, pUser) : 0;
}

int32_t CLumoPlayer::SetDemuxCallBack(LumoDemuxCallBack pfn, void* pUser)
{
    return m_pBackend ? m_pBackend->SetDemuxCallBack(pfn, pUser) : 0;
}

int32_t CLumoPlayer::setFileEndCallBack(LumoFileEndCallBack pfn, void* pUser)
{
    return m_pBackend ? m_pBackend->setFileEndCallBack(pfn, pUser) : 0;
}

int32_t CLumoPlayer::SetFileTimeDoneCallBack(LumoFileTimeCallBack pfn, void* pUser)
{
    return m_pBackend ? m_pBackend->SetFileTimeDoneCallBack(pfn, pUser) : 0;
}

int32_t CLumoPlayer::OpenAudioRecord(LumoAudioCaptureCallBack pfn, int32_t nBits, int32_t nSampleRate,
                                     int32_t nFrameLen, int32_t nFrameLen2, void* pUser)
{
    return m_pBackend ? m_pBackend->OpenAudioRecord(pfn, nBits, nSampleRate, nFrameLen, nFrameLen2, pUser) : 0;
}

int32_t CLumoPlayer::CloseAudioRecord()
{
    return m_pBackend ? m_pBackend->CloseAudioRecord() : 0;
}

int32_t CLumoPlayer::openSound()
{
    return m_pBackend ? m_pBackend->openSound() : 0;
}

int32_t CLumoPlayer::closeSound()
{
    return m_pBackend ? m_pBackend->closeSound() : 0;
}

int32_t CLumoPlayer::openSoundShare()
{
    return m_pBackend ? m_pBackend->openSoundShare() : 0;
}

int32_t CLumoPlayer::closeSoundShare()
{
    return m_pBackend ? m_pBackend->closeSoundShare() : 0;
}

uint16_t CLumoPlayer::getVolume()
{
    return m_pBackend ? m_pBackend->getVolume() : 0;
}

int32_t CLumoPlayer::setVolume(uint16_t nVolume)
{
    return m_pBackend ? m_pBackend->setVolume(nVolume) : 0;
}

int32_t CLumoPlayer::ChooseAudio(int32_t nChannel, int32_t bEnable)
{
    return m_pBackend ? m_pBackend->ChooseAudio(nChannel, bEnable) : 0;
}

// Without a backend *pState is not written, so the caller must check the result or set the
// variable beforehand. The same holds for the other methods with output pointers.
int32_t CLumoPlayer::GetAudioChooseState(int32_t nChannel, int32_t* pState)
{
    return m_pBackend ? m_pBackend->GetAudioChooseState(nChannel, pState) : 0;
}

int32_t CLumoPlayer::GetAudioChannels(uint32_t* pChannels)
{
    return m_pBackend ? m_pBackend->GetAudioChannels(pChannels) : 0;
}

int32_t CLumoPlayer::getColor(int32_t nRegion, int32_t* pBrightness, int32_t* pContrast, int32_t* pSaturation,
                              int32_t* pHue)
{
    return m_pBackend ? m_pBackend->getColor(nRegion, pBrightness, pContrast, pSaturation, pHue) : 0;
}

int32_t CLumoPlayer::setColor(int32_t nRegion, int32_t nBrightness, int32_t nContrast, int32_t nSaturation,
                              int32_t nHue)
{
    return m_pBackend ? m_pBackend->setColor(nRegion, nBrightness, nContrast, nSaturation, nHue) : 0;
}

int32_t CLumoPlayer::getPictureSize(int32_t* pWidth, int32_t* pHeight)
{
    return m_pBackend ? m_pBackend->getPictureSize(pWidth, pHeight) : 0;
}

// Without a backend neither the buffer nor *pPicLen is touched, so a length left over from an
// earlier call must not be read after a 0.
int32_t CLumoPlayer::getPic(void* pBuf, uint32_t nBufSize, uint32_t* pPicLen, int32_t nFormat)
{
    return m_pBackend ? m_pBackend->getPic(pBuf, nBufSize, pPicLen, nFormat) : 0;
}

int32_t CLumoPlayer::GetRealFrameBitRate(double* pBitRate)
{
    return m_pBackend ? m_pBackend->GetRealFrameBitRate(pBitRate) : 0;
}

int32_t CLumoPlayer::setDisplayRegion(int32_t nRegion, const LUMORECT* pRect, HWND hWnd, int32_t bEnable)
{
    return m_pBackend ? m_pBackend->setDisplayRegion(nRegion, pRect, hWnd, bEnable) : 0;
}

int32_t CLumoPlayer::queryPlayInfo(int32_t nType, void* pBuf, int32_t nBufLen, int32_t* pOutLen)
{
    return m_pBackend ? m_pBackend->queryPlayInfo(nType, pBuf, nBufLen, pOutLen) : 0;
}

int32_t CLumoPlayer::EnableLargePicAdjustment(int32_t bEnable)
{
    return m_pBackend ? m_pBackend->EnableLargePicAdjustment(bEnable) : 0;
}

int32_t CLumoPlayer::Pause(int32_t bPause)
{
    return m_pBackend ? m_pBackend->Pause(bPause) : 0;
}

int32_t CLumoPlayer::fast()
{
    return m_pBackend ? m_pBackend->fast() : 0;
}

int32_t CLumoPlayer::slow()
{
    return m_pBackend ? m_pBackend->slow() : 0;
}

int32_t CLumoPlayer::SetPlayDirection(int32_t nDirection)
{
    return m_pBackend ? m_pBackend->SetPlayDirection(nDirection) : 0;
}

int32_t CLumoPlayer::playOneByOne()
{
    return m_pBackend ? m_pBackend->playOneByOne() : 0;
}

int32_t CLumoPlayer::playOneByOneBack()
{
    return m_pBackend ? m_pBackend->playOneByOneBack() : 0;
}

// There is no separate failure signal: 0.0 is returned both without a backend and when the backend
// reports that position.
double CLumoPlayer::getPlayPos()
{
    return m_pBackend ? m_pBackend->getPlayPos() : 0.0;
}

int32_t CLumoPlayer::setPlayPos(double fPos)
{
    return m_pBackend ? m_pBackend->setPlayPos(fPos) : 0;
}

uint32_t CLumoPlayer::getPlayedTime()
{
    return m_pBackend ? m_pBackend->getPlayedTime() : 0;
}

uint32_t CLumoPlayer::GetPlayedTimeEx()
{
    return m_pBackend ? m_pBackend->GetPlayedTimeEx() : 0;
}

int32_t CLumoPlayer::SetPlayedTimeEx(uint32_t nMilliseconds)
{
    return m_pBackend ? m_pBackend->SetPlayedTimeEx(nMilliseconds) : 0;
}

uint32_t CLumoPlayer::GetFileTime()
{
    return m_pBackend ? m_pBackend->GetFileTime() : 0;
}

int32_t CLumoPlayer::startRecord(const char* szFile, int32_t nType)
{
    return m_pBackend ? m_pBackend->startRecord(szFile, nType) : 0;
}

int32_t CLumoPlayer::stopRecord()
{
    return m_pBackend ? m_pBackend->stopRecord() : 0;
}
