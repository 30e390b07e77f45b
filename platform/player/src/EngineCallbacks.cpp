// Engine: installing the application's callbacks.

#include "LumoEngine.h"

namespace lumo {

// Keeps each application function together with its user value, both replaced in one step under
// m_mutex. The engine thread copies the pair under the same lock and makes the call after
// unlocking, so it does not mix an old function with a new user value.
template <typename Fn>
int32_t Engine::SetCallback(Callback<Fn>& cb, Fn pfn, void* pUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    cb = {pfn, pUser};
    return 1;
}

int32_t Engine::SetVisibleDecCallBack(LumoDecCallBack pfn, void* pUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decCb = {pfn, pUser};
    // Both decode setters share m_decCb, so this one must clear the flag, or PlayAudioFrame would
    // go on handing sound to a function set for pictures.
    m_bDecAudio = false;
    return 1;
}

int32_t Engine::SetDecCallBackEx(LumoDecCallBack pfn, void* pUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decCb = {pfn, pUser};
    m_bDecAudio = pfn != nullptr;
    return 1;
}

int32_t Engine::registerDrawFun(LumoDrawCallBack pfn, void* pUser)
{
    return SetCallback(m_drawCb, pfn, pUser);
}

int32_t Engine::setIVSCallBack(LumoIvsCallBack pfn, void* pUser)
{
    return SetCallback(m_ivsCb, pfn, pUser);
}

int32_t Engine::SetDemuxCallBack(LumoDemuxCallBack pfn, void* pUser)
{
    return SetCallback(m_demuxCb, pfn, pUser);
}

int32_t Engine::setFileEndCallBack(LumoFileEndCallBack pfn, void* pUser)
{
    return SetCallback(m_fileEndCb, pfn, pUser);
}

int32_t Engine::SetFileTimeDoneCallBack(LumoFileTimeCallBack pfn, void* pUser)
{
    int64_t nBegin = 0, nEnd = 0;
    bool bKnown = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fileTimeCb = {pfn, pUser};
        if (m_pFile) {
            bKnown = true;
            nBegin = m_pFile->BeginTime();
            nEnd = m_pFile->EndTime();
        }
    }
    // Runs after the lock is released: a callback that asks the engine something, such as
    // getPlayedTime, would otherwise block on m_mutex.
    if (bKnown && pfn) pfn(m_nPort, nBegin, nEnd, pUser);
    return 1;
}

}  // namespace lumo
