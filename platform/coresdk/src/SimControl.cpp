// The VSIM_* control interface.
#include <cstring>
#include <fstream>
#include <sstream>

#include "Clock.h"
#include "Journal.h"
#include "Platform.h"
#include "Vorta_Sim.h"

using namespace vcore;

namespace {

// Copies text with its NUL; VORTA_ERR_BUFFER_SMALL when it was cut.
int32_t PutText(const std::string& text, char* buf, int32_t size, int32_t* pnNeeded)
{
    // Counts the terminator, so "abc" needs 4 and even an empty text needs 1. The cap keeps the
    // count within int32_t.
    const int32_t need = static_cast<int32_t>(std::min<size_t>(text.size() + 1, INT32_MAX));
    if (pnNeeded) *pnNeeded = need;
    // Without a usable buffer the call is a size query: it sets *pnNeeded and returns
    // VORTA_ERR_BUFFER_SMALL, which callers should expect here. With no pnNeeded either, there is
    // nothing to deliver and the call is a parameter error.
    if (!buf || size <= 0) return pnNeeded ? (need > 0 ? VORTA_ERR_BUFFER_SMALL : VORTA_OK) : VORTA_ERR_PARAM;
    // A short buffer still gets a terminated beginning of the text: with size 3, "abc" arrives as
    // "ab" and the result reports the cut.
    CopyField(buf, static_cast<size_t>(size), text);
    return need > size ? VORTA_ERR_BUFFER_SMALL : VORTA_OK;
}

// Looks the stream up and hands it to f, whose result goes back unchanged. An unknown handle and
// sequence pair ends here, so f can rely on having a stream.
template <class F>
int32_t WithStream(int32_t handle, int32_t seq, F&& f)
{
    auto s = Platform::Instance().FindAnyStream(handle, seq);
    if (!s) return VORTA_ERR_INVALID_SEQ;
    return f(*s);
}

}  // namespace

extern "C" {

int32_t VSIM_LoadConfigText(const char* szJson)
{
    if (!szJson) return VORTA_ERR_PARAM;
    return Platform::Instance().LoadConfigText(szJson);
}

int32_t VSIM_LoadConfigFile(const char* szPath)
{
    if (!szPath) return VORTA_ERR_PARAM;
    // Binary mode hands the bytes to the parser as they are, without line-end translation.
    std::ifstream in(szPath, std::ios::binary);
    if (!in) {
        // The parser never runs in this case, so the reason is stored here for VSIM_GetLastError
        // to return.
        Platform::Instance().SetLastError(std::string("cannot read the configuration file ") + szPath);
        return VORTA_ERR_CONFIG;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return Platform::Instance().LoadConfigText(ss.str());
}

int32_t VSIM_LoadDefaultConfig(void)
{
    return Platform::Instance().LoadConfigText(DefaultConfigText());
}

int32_t VSIM_GetDefaultConfig(char* szBuf, int32_t nSize, int32_t* pnNeeded)
{
    return PutText(DefaultConfigText(), szBuf, nSize, pnNeeded);
}

// Offers no size query: a null buffer is a parameter error, and a message that was cut shows only
// in the result.
int32_t VSIM_GetLastError(char* szBuf, int32_t nSize)
{
    return PutText(Platform::Instance().LastError(), szBuf, nSize, nullptr);
}

int32_t VSIM_ScriptResult(const char* szOperation, int32_t nResult, int32_t nTimes)
{
    if (!szOperation || !*szOperation || nResult == 0 || nTimes <= 0) return VORTA_ERR_PARAM;
    std::string op = szOperation;
    // Lets callers write the operation with or without the prefix: "VORTA_Login" and "Login" are
    // both stored as "Login". A zero result is refused above.
    if (op.rfind("VORTA_", 0) == 0) op = op.substr(6);
    Platform::Instance().AddScript(op, nResult, nTimes);
    return VORTA_OK;
}

int32_t VSIM_ClearScripts(void)
{
    Platform::Instance().ClearScripts();
    return VORTA_OK;
}

int32_t VSIM_SetCameraOnline(const char* szCameraId, int32_t bOnline)
{
    if (!szCameraId) return VORTA_ERR_PARAM;
    auto cam = Platform::Instance().Camera(szCameraId);
    if (!cam) return VORTA_ERR_NO_CAMERA;
    cam->SetOnline(bOnline != 0);
    // The state is set before the streams are woken, so that a woken stream finds its camera
    // online. Going offline wakes none.
    if (bOnline)
        for (auto& s : Platform::Instance().StreamsOfCamera(szCameraId)) s->Wake();
    return VORTA_OK;
}

int32_t VSIM_StallStream(int32_t nPDLLHandle, int32_t nSeq, int32_t bStall)
{
    return WithStream(nPDLLHandle, nSeq, [&](Stream& s) -> int32_t { return s.Stall(bStall != 0); });
}

int32_t VSIM_CorruptStream(int32_t nPDLLHandle, int32_t nSeq, uint64_t nOffset, uint32_t nCount, uint8_t nMask)
{
    return WithStream(nPDLLHandle, nSeq, [&](Stream& s) -> int32_t { return s.Corrupt(nOffset, nCount, nMask); });
}

int32_t VSIM_InjectBlock(int32_t nPDLLHandle, int32_t nSeq, const uint8_t* pData, int32_t nLen)
{
    if (!pData || nLen <= 0) return VORTA_ERR_PARAM;
    return WithStream(nPDLLHandle, nSeq, [&](Stream& s) -> int32_t { return s.Inject(pData, nLen); });
}

int32_t VSIM_GetStreamStats(int32_t nPDLLHandle, int32_t nSeq, VSIM_STREAM_STATS* pStats)
{
    if (!pStats) return VORTA_ERR_PARAM;
    return WithStream(nPDLLHandle, nSeq, [&](Stream& s) -> int32_t {
        s.Stats(*pStats);
        return VORTA_OK;
    });
}

int32_t VSIM_WaitStreamIdle(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeoutMs)
{
    return WithStream(nPDLLHandle, nSeq,
                      [&](Stream& s) -> int32_t { return s.WaitIdle(nTimeoutMs) ? VORTA_OK : VORTA_ERR_TIMEOUT; });
}

// Equal limits are allowed and fix the size. The upper limit is 16 << 20, or 16777216; a refused
// range leaves the current one in place.
int32_t VSIM_SetBlockSize(int32_t nMin, int32_t nMax)
{
    if (nMin < 1 || nMax < nMin || nMax > (16 << 20)) return VORTA_ERR_PARAM;
    SetBlockSizeRange(nMin, nMax);
    return VORTA_OK;
}

int32_t VSIM_UseManualClock(int64_t nStartMs)
{
    Clock::Instance().UseManual(nStartMs);
    return VORTA_OK;
}

int32_t VSIM_AdvanceClock(int64_t nMs)
{
    // Works only after VSIM_UseManualClock. Negative steps are refused, so this call can't turn
    // time back; zero is accepted.
    if (nMs < 0 || !Clock::Instance().IsManual()) return VORTA_ERR_PARAM;
    Clock::Instance().Advance(nMs);
    return VORTA_OK;
}

int32_t VSIM_UseSystemClock(void)
{
    Clock::Instance().UseSystem();
    return VORTA_OK;
}

int64_t VSIM_Now(void)
{
    return Clock::Instance().NowMs();
}

// The journal is dumped afresh on each call. Entries added between a size query and the copy can
// make the buffer too small again, so callers should be ready to repeat the query.
int32_t VSIM_GetJournal(char* szBuf, int32_t nSize, int32_t* pnNeeded)
{
    return PutText(Journal::Instance().Dump(), szBuf, nSize, pnNeeded);
}

int32_t VSIM_ClearJournal(void)
{
    Journal::Instance().Clear();
    return VORTA_OK;
}

int32_t VSIM_GetAudioSent(int32_t nUser, uint8_t* pBuf, int32_t nSize, int32_t* pnTotal, int32_t* pnBlocks)
{
    // A null buffer is accepted only together with a size of 0, so a caller can leave out the
    // audio bytes.
    if (nSize < 0 || (nSize > 0 && !pBuf)) return VORTA_ERR_PARAM;
    return Platform::Instance().AudioSent(nUser, pBuf, nSize, pnTotal, pnBlocks);
}

int32_t VSIM_GetPtzCommands(char* szBuf, int32_t nSize, int32_t* pnNeeded)
{
    return PutText(Platform::Instance().PtzCommands(), szBuf, nSize, pnNeeded);
}

int32_t VSIM_ClearCaptures(void)
{
    Platform::Instance().ClearCaptures();
    return VORTA_OK;
}

}  // extern "C"
