#include "StreamAnalyzer.h"

#include "FormatRecogniser.h"
#include "FormatRegistry.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace Zentro::StreamParser {

CStreamAnalyzer::CStreamAnalyzer(uint32_t nBufSize, uint32_t nStreamType)
    : m_nBufSize(nBufSize), m_nStreamType(nStreamType)
{}

CStreamAnalyzer::~CStreamAnalyzer()
{
    if (!m_key.empty()) OPENSSL_cleanse(m_key.data(), m_key.size());
}

bool CStreamAnalyzer::Init()
{
    if (!m_input.Init() || !m_recog.Init()) return false;
    if (m_nStreamType != ZSP_STREAM_AUTO) {
        auto pParser = CreateFormatParser(m_nStreamType);
        if (!pParser) return false;
        InstallParser(std::move(pParser));
    }
    return true;
}

void CStreamAnalyzer::InstallParser(std::unique_ptr<CStreamParseBase> pParser)
{
    m_pParser = std::move(pParser);
    m_bParserCreated = true;
    // A kept setting or key the recognised format does not take is dropped: the caller was
    // told it was kept, not that this format knows it.
    for (const auto& [name, value] : m_keptParams) m_pParser->SetParam(name.c_str(), value);
    m_keptParams.clear();
    if (!m_key.empty()) {
        m_pParser->SetKey(m_nKeyKind, m_key.data(), uint32_t(m_key.size()));
        OPENSSL_cleanse(m_key.data(), m_key.size());
        m_key.clear();
    }
    m_recog.Clear();
}

int CStreamAnalyzer::OnFrame(const SFrameRecord& rec)
{
    try {
        m_frames.push_back(rec);
    } catch (const std::bad_alloc&) {
        return ZSP_ERR_NO_DATA;
    }
    return ZSP_OK;
}

int CStreamAnalyzer::Recognise(bool bFinal)
{
    if (m_recog.Ensure(m_recog.Total()) == CInputBuffer::EEnsure::kNoMemory) return ZSP_ERR_NO_DATA;
    const uint32_t nType = CFormatRecogniser::Decide(m_recog.Data(), m_recog.Size(), bFinal);
    if (nType != 0) {
        auto pParser = CreateFormatParser(nType);
        if (!pParser) return ZSP_ERR_NO_DATA;
        InstallParser(std::move(pParser));
        return ZSP_OK;
    }
    if (bFinal || m_recog.Total() >= ZSP_RECOGNITION_LIMIT) return ZSP_ERR_NOT_RECOGNISED;
    return ZSP_OK;
}

void CStreamAnalyzer::DropInput(size_t nKeep)
{
    if (m_input.Total() <= nKeep) return;
    m_nDropped += m_input.Total() - nKeep;
    m_input.KeepLast(nKeep);
}

int CStreamAnalyzer::InputData(const uint8_t* pData, uint32_t nLen)
{
    // Frames of the previous block not taken by now are gone.
    m_frames.clear();
    m_nNextFrame = 0;
    if (!pData) return Store(ZSP_ERR_NO_DATA);
    m_input.Feed(pData, nLen);
    int nResult = ZSP_OK;
    if (!m_bParserCreated) {
        m_recog.Feed(pData, nLen);
        nResult = Recognise(false);
        if (!m_bParserCreated) {
            if (nResult == ZSP_ERR_NOT_RECOGNISED) {
                // Start again from the newest block.
                DropInput(nLen);
                m_recog.KeepLast(nLen);
            }
            // Both keep their rest: neither may go on pointing into the caller's block.
            const size_t nUnread = m_input.Total();
            const bool bRecogKept = m_recog.KeepRest();
            const bool bInputKept = m_input.KeepRest();
            if (!bInputKept) m_nDropped += nUnread;
            const bool bKept = bRecogKept && bInputKept;
            if (!bKept && nResult == ZSP_OK) nResult = ZSP_ERR_NO_DATA;
            return Store(nResult);
        }
    }
    nResult = m_pParser->Parse(m_input, *this);
    const size_t nUnread = m_input.Total();
    if (!m_input.KeepRest()) {
        m_nDropped += nUnread;
        if (nResult == ZSP_OK) nResult = ZSP_ERR_NO_DATA;
    }
    return Store(nResult);
}

int CStreamAnalyzer::Flush()
{
    // Only the carried rest is left (the last block was kept in the carry area); records still
    // waiting point into storage that Flush does not touch.
    if (!m_bParserCreated) {
        const int nResult = Recognise(true);
        if (!m_bParserCreated) {
            m_recog.Clear();
            DropInput();
            return Store(nResult);
        }
    }
    const int nResult = m_pParser->Flush(m_input, *this);
    DropInput();  // nothing is left unless the parser stopped on an error
    return Store(nResult);
}

int CStreamAnalyzer::GetFrame(SFrameRecord* pFrame)
{
    if (m_nNextFrame >= m_frames.size()) return ZSP_ERR_NO_FRAME;
    if (!pFrame) return ZSP_ERR_NULL_POINTER;
    std::memcpy(pFrame, &m_frames[m_nNextFrame++], sizeof *pFrame);
    return ZSP_OK;
}

int CStreamAnalyzer::SetParam(const char* szName, int64_t nValue)
{
    if (!szName) return ZSP_ERR_NULL_POINTER;
    if (m_pParser) return m_pParser->SetParam(szName, nValue) ? ZSP_OK : ZSP_ERR_UNKNOWN_PARAM;
    for (auto& kept : m_keptParams) {
        if (kept.first == szName) {
            kept.second = nValue;
            return ZSP_OK;
        }
    }
    m_keptParams.emplace_back(szName, nValue);
    return ZSP_OK;
}

int CStreamAnalyzer::GetParam(const char* szName, int64_t* pValue) const
{
    if (!szName || !pValue) return ZSP_ERR_NULL_POINTER;
    if (std::strcmp(szName, "bytes_skipped") == 0) {
        // What the parser left out and what never reached it; a format whose records do not
        // hold the input bytes (RTP) does not answer.
        int64_t nParser = 0;
        if (m_pParser && !m_pParser->GetParam(szName, &nParser)) return ZSP_ERR_UNKNOWN_PARAM;
        *pValue = nParser + int64_t(m_nDropped);
        return ZSP_OK;
    }
    if (m_pParser) return m_pParser->GetParam(szName, pValue) ? ZSP_OK : ZSP_ERR_UNKNOWN_PARAM;
    for (const auto& kept : m_keptParams) {
        if (kept.first == szName) {
            *pValue = kept.second;
            return ZSP_OK;
        }
    }
    if (std::strcmp(szName, "stream_type") == 0) {
        *pValue = 0;
        return ZSP_OK;
    }
    return ZSP_ERR_UNKNOWN_PARAM;
}

int CStreamAnalyzer::GetParamText(const char* szName, char* pBuf, uint32_t nSize) const
{
    if (!szName || (!pBuf && nSize > 0)) return ZSP_ERR_NULL_POINTER;
    std::string text;
    if (!m_pParser || !m_pParser->GetText(szName, text)) return ZSP_ERR_UNKNOWN_PARAM;
    if (nSize == 0) return ZSP_OK;
    const size_t n = text.size() < nSize ? text.size() : nSize - 1;
    std::memcpy(pBuf, text.data(), n);
    pBuf[n] = '\0';
    return ZSP_OK;
}

int CStreamAnalyzer::SetDecryptKey(int nKind, const uint8_t* pKey, uint32_t nLen)
{
    if (!pKey) return ZSP_ERR_NULL_POINTER;
    if (m_pParser) return m_pParser->SetKey(nKind, pKey, nLen);
    if (!m_key.empty()) OPENSSL_cleanse(m_key.data(), m_key.size());
    m_nKeyKind = nKind;
    m_key.assign(pKey, pKey + nLen);
    return ZSP_OK;
}

}  // namespace Zentro::StreamParser
