// Capture of the bytes streams deliver, so that a test can compare a client's files with exactly
// what the platform sent.
#include <atomic>
#include <cstring>

#include "Platform.h"
#include "Stream.h"
#include "Vorta_Sim.h"

namespace vcore {

namespace {
std::atomic<bool> g_bCapture{false};
}

bool CaptureStreamData()
{
    return g_bCapture.load();
}

int32_t Stream::CopyCaptured(uint8_t* pBuf, uint64_t nSize, uint64_t* pnTotal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pnTotal) *pnTotal = m_captured.size();
    // Nothing captured leaves no storage: copying from its null data is undefined, even 0 bytes of it.
    const uint64_t n = pBuf ? std::min<uint64_t>(nSize, m_captured.size()) : 0;
    if (n > 0) std::memcpy(pBuf, m_captured.data(), n);
    return nSize >= m_captured.size() || !pBuf ? VORTA_OK : VORTA_ERR_BUFFER_SMALL;
}

}  // namespace vcore

using namespace vcore;

int32_t VSIM_CaptureStreamData(int32_t bOn)
{
    g_bCapture = bOn != 0;
    return VORTA_OK;
}

int32_t VSIM_GetStreamData(int32_t nPDLLHandle, int32_t nSeq, uint8_t* pBuf, uint64_t nSize, uint64_t* pnTotal)
{
    auto s = Platform::Instance().FindAnyStream(nPDLLHandle, nSeq);
    if (!s) return VORTA_ERR_INVALID_SEQ;
    return s->CopyCaptured(pBuf, nSize, pnTotal);
}
