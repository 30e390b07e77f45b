#include "RTPStream.h"

#include <cstring>

#include "core/ByteReader.h"
#include "formats/RTPContainers.h"

namespace Zentro::StreamParser {

int CRTPStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    m_pRetired.reset();
    m_pCallBack = &cb;
    const size_t n = in.Total();
    if (n > 0 && in.Ensure(n) == CInputBuffer::EEnsure::kNoMemory) return ZSP_ERR_NO_DATA;
    int r = TakePacket(in.Data(), n);
    in.Clear();
    if (r == ZSP_ERR_REJECTED) NoteReject(0);
    return r;
}

int CRTPStream::Flush(CInputBuffer& in, IFrameCallBack&)
{
    in.Clear();
    return ZSP_OK;
}

int CRTPStream::TakePacket(const uint8_t* p, size_t n)
{
    // version (2), padding, extension, CSRC count (4); marker, payload type (7)
    CByteReader r(p, p ? n : 0);
    uint8_t first, second;
    if (n < 12 || !r.ReadU8(first) || !r.ReadU8(second)) return ZSP_ERR_REJECTED;
    if ((first >> 6) != 2 || (second & 0x7F) != m_nPayloadType) return ZSP_ERR_REJECTED;
    if (!m_pContainer) return ZSP_ERR_REJECTED;
    m_pContainer->SetCallBack(this);
    if (!m_pContainer->InputPacket(p, n)) return ZSP_ERR_REJECTED;
    const bool marker = second & 0x80;
    if (m_pContainer->FramesPerPacket() || marker) m_pContainer->OutputFrame();
    return m_pContainer->CallBackError();
}

int CRTPStream::OnFrame(const SFrameRecord& rec)
{
    return m_pCallBack ? m_pCallBack->OnFrame(rec) : ZSP_OK;
}

bool CRTPStream::SetParam(const char* szName, int64_t nValue)
{
    if (std::strcmp(szName, "rtp_encode_type") == 0) {
        // A new encode type starts a new container: counters, buffers and settings go. Records
        // taken from the last input may still point into the old one: it lives until the next.
        m_pRetired = std::move(m_pContainer);
        m_nEncodeType = static_cast<int32_t>(nValue);
        m_pContainer = CreateRtpContainer(static_cast<uint32_t>(m_nEncodeType));
        return true;
    }
    if (std::strcmp(szName, "rtp_payload_type") == 0) {
        m_nPayloadType = static_cast<int32_t>(nValue);
        return true;
    }
    if (m_pContainer && m_pContainer->SetParam(szName, nValue)) return true;
    return CStreamParseBase::SetParam(szName, nValue);
}

bool CRTPStream::GetParam(const char* szName, int64_t* pValue) const
{
    if (std::strcmp(szName, "rtp_payload_type") == 0) {
        *pValue = m_nPayloadType;
        return true;
    }
    if (std::strcmp(szName, "rtp_encode_type") == 0) {
        *pValue = m_nEncodeType;
        return true;
    }
    // Records hold reassembled payloads, not the packets' bytes: there is no byte count to give.
    if (std::strcmp(szName, "bytes_skipped") == 0) return false;
    if (m_pContainer && m_pContainer->GetParam(szName, pValue)) return true;
    return CStreamParseBase::GetParam(szName, pValue);
}

}  // namespace Zentro::StreamParser
