#include "stream/GopKeeper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ZStreamParser.h"

namespace {

// Enough of a frame's first bytes to find it again (a packaging header and the start of its data).
constexpr size_t kProbeLen = 32;
constexpr size_t kNotKept = SIZE_MAX;

}  // namespace

void CGopKeeper::OnInput(const uint8_t* pData, uint32_t nLen, bool bParsed)
{
    if (!bParsed) {
        m_buf.clear();
        m_nFramed = 0;
        m_bKey = false;
        return;
    }
    if (pData == nullptr || nLen == 0) return;
    if (m_buf.size() + nLen > kMaxBytes) {
        // The group is too long to keep: only what waits for its frame stays, if even that fits.
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_nFramed));
        m_nFramed = 0;
        m_bKey = false;
        if (m_buf.size() + nLen > kMaxBytes) m_buf.clear();
        if (nLen > kMaxBytes) return;
    }
    m_buf.insert(m_buf.end(), pData, pData + nLen);
}

size_t CGopKeeper::Locate(const uint8_t* pStream, uint32_t nLen) const
{
    const size_t nProbe = std::min<size_t>(nLen, kProbeLen);
    if (m_nFramed + nProbe > m_buf.size()) return kNotKept;
    if (std::memcmp(m_buf.data() + m_nFramed, pStream, nProbe) == 0) return m_nFramed;
    const auto it =
        std::search(m_buf.begin() + static_cast<std::ptrdiff_t>(m_nFramed), m_buf.end(), pStream, pStream + nProbe);
    return it == m_buf.end() ? kNotKept : static_cast<size_t>(it - m_buf.begin());
}

void CGopKeeper::OnFrame(const ZSP_FRAME& frame)
{
    if (frame.pStreamData == nullptr || frame.nStreamLen == 0) return;
    size_t pos = Locate(frame.pStreamData, frame.nStreamLen);
    if (pos == kNotKept) return;
    if (frame.nFrameType == ZSP_FRAME_VIDEO && frame.nFrameSubType == ZSP_VIDEO_I) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(pos));
        pos = 0;
        m_bKey = true;
        // The RTSP packaging is declared once, by the description record at its start, which its
        // records carry as their header: the bytes kept begin with it, so that a parser given them
        // knows the packets that follow.
        const uint32_t nHeader = frame.nHeaderLen <= frame.nFrameLen ? frame.nHeaderLen : 0;
        if (frame.nStreamType == ZSP_STREAM_RTSP && frame.pFrameData != nullptr && nHeader > 0 &&
            (m_buf.size() < nHeader || std::memcmp(m_buf.data(), frame.pFrameData, nHeader) != 0)) {
            m_buf.insert(m_buf.begin(), frame.pFrameData, frame.pFrameData + nHeader);
            pos = nHeader;
        }
    }
    m_nFramed = std::min(pos + frame.nStreamLen, m_buf.size());
}
