// The C interface: handle checks around the analyzer's operations.
#include "ZStreamParser.h"

#include "core/HandleMgr.h"
#include "core/Reject.h"
#include "core/StreamAnalyzer.h"

#include <new>

using namespace Zentro::StreamParser;

namespace {

// Holds one reference to a handle's analyzer for the length of a call.
class CAnalyzerRef {
public:
    // Acquire is asked for kind 1 alone, which is what permits the downcast from IGetError. An
    // invalid handle gives null, and the cast keeps it null.
    explicit CAnalyzerRef(int h)
        : m_h(h), m_p(static_cast<CStreamAnalyzer*>(CHandleMgr::Instance().Acquire(h, CHandleMgr::kKindAnalyzer)))
    {}
    ~CAnalyzerRef()
    {
        if (m_p) CHandleMgr::Instance().Release(m_h);
    }
    // A copy would release the one acquired reference twice.
    CAnalyzerRef(const CAnalyzerRef&) = delete;
    CAnalyzerRef& operator=(const CAnalyzerRef&) = delete;
    CStreamAnalyzer* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    int m_h;
    CStreamAnalyzer* m_p;
};

}  // namespace

extern "C" {

int ZSP_CreateParser(uint32_t bufSize)
{
    return ZSP_CreateParserEx(bufSize, ZSP_STREAM_AUTO);
}

int ZSP_CreateParserEx(uint32_t bufSize, uint32_t streamType)
{
    auto* pAnalyzer = new (std::nothrow) CStreamAnalyzer(bufSize, streamType);
    if (!pAnalyzer) return 0;
    if (!pAnalyzer->Init()) {
        delete pAnalyzer;
        return 0;
    }
    const int h = CHandleMgr::Instance().Register(pAnalyzer, CHandleMgr::kKindAnalyzer);
    // Register takes ownership only when it returns a handle. With all 1023 usable slots taken it
    // returns 0, and the analyzer still belongs to this function.
    if (h == 0) delete pAnalyzer;
    return h;
}

int ZSP_InputData(int h, const uint8_t* data, uint32_t len)
{
    CAnalyzerRef p(h);
    // p is destroyed after the result is computed, so a ZSP_DestroyParser on another thread cannot
    // delete the analyzer during the call. The other functions using CAnalyzerRef rely on the same
    // order.
    return p ? p->InputData(data, len) : ZSP_ERR_HANDLE;
}

int ZSP_GetFrame(int h, ZSP_FRAME* frame)
{
    CAnalyzerRef p(h);
    return p ? p->GetFrame(frame) : ZSP_ERR_HANDLE;
}

int ZSP_Flush(int h)
{
    CAnalyzerRef p(h);
    return p ? p->Flush() : ZSP_ERR_HANDLE;
}

int ZSP_DestroyParser(int h)
{
    // Drops the creation reference only: while another call still holds one, that call's Release
    // deletes the object. A second destroy gets ZSP_ERR_HANDLE.
    return CHandleMgr::Instance().Destroy(h) ? ZSP_OK : ZSP_ERR_HANDLE;
}

int ZSP_GetLastError(int h)
{
    CHandleMgr& mgr = CHandleMgr::Instance();
    // Kind 0 accepts both object kinds, so the result may be used only as IGetError, and
    // CAnalyzerRef does not fit.
    IGetError* p = mgr.Acquire(h, 0);
    if (!p) return ZSP_ERR_HANDLE;
    // Must come before Release, which may delete the object.
    const int nError = p->GetLastError();
    mgr.Release(h);
    return nError;
}

int ZSP_SetParam(int h, const char* name, int64_t value)
{
    CAnalyzerRef p(h);
    return p ? p->SetParam(name, value) : ZSP_ERR_HANDLE;
}

int ZSP_GetParam(int h, const char* name, int64_t* value)
{
    CAnalyzerRef p(h);
    return p ? p->GetParam(name, value) : ZSP_ERR_HANDLE;
}

int ZSP_GetParamText(int h, const char* name, char* buf, uint32_t size)
{
    CAnalyzerRef p(h);
    return p ? p->GetParamText(name, buf, size) : ZSP_ERR_HANDLE;
}

int ZSP_SetDecryptKey(int h, int kind, const uint8_t* key, uint32_t len)
{
    CAnalyzerRef p(h);
    return p ? p->SetDecryptKey(kind, key, len) : ZSP_ERR_HANDLE;
}

void ZSP_SetLogCallback(ZSP_LOG_CB cb, void* user)
{
    // There is one hook for the whole process, not one per handle.
    SetRejectLogHook(cb, user);
}

}  // extern "C"
