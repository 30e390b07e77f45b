#include "RTPMediaContainer.h"

#include <cstring>

namespace Zentro::StreamParser {
namespace {

uint32_t Be32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool CRTPMediaContainer::InputPacket(const uint8_t* p, size_t n)
{
    auto reject = [this] {
        m_payload.clear();
        return false;
    };
    if (n < 12 || (p[0] >> 6) != 2) return reject();
    size_t csrc = 4 * static_cast<size_t>(p[0] & 0x0F);
    size_t ext = 0;
    if (p[0] & 0x10) {
        // The extension header follows the CSRC list: 16 bits of profile data, 16 bits of length.
        if (n < 16 || 12 + csrc + 4 > n) return reject();
        ext = 4 + 4 * ((size_t{p[12 + csrc + 2]} << 8) | p[12 + csrc + 3]);
    }
    size_t padding = (p[0] & 0x20) ? p[n - 1] : 0;
    size_t header = 12 + csrc + ext;
    if (header + padding >= n) return reject();  // no payload byte left
    m_nLastTimestamp = Be32(p + 4);
    const auto seq = static_cast<uint16_t>((p[2] << 8) | p[3]);
    // Sequence number 0 is a number like any other: only the first packet has no predecessor.
    if (m_bDiscard && m_bHaveSeq && static_cast<uint16_t>(seq - m_nSeq) != 1) m_bLoss = true;
    m_nSeq = seq;
    m_bHaveSeq = true;
    TakePayload(p + header, n - padding - header);
    return true;
}

void CRTPMediaContainer::TakePayload(const uint8_t* payload, size_t n)
{
    Append(payload, n);
}

bool CRTPMediaContainer::BeginPayload(size_t n)
{
    if (!m_bNewFrame && m_payload.size() + n <= ZSP_MAX_FRAME_BYTES) return false;
    m_payload.clear();
    m_bNewFrame = false;
    return true;
}

bool CRTPMediaContainer::DropForLoss()
{
    if (!(m_bDiscard && m_bLoss)) return false;
    m_bLoss = false;
    return true;
}

void CRTPMediaContainer::Deliver(SFrameRecord& rec)
{
    rec.pFrameData = rec.pStreamData = m_payload.data();
    rec.nFrameLen = rec.nStreamLen = static_cast<uint32_t>(m_payload.size());
    rec.nStreamType = ZSP_STREAM_RTP;
    rec.nChannelId = static_cast<uint32_t>(m_nChannelId);
    if (m_pCallBack && !m_nCallBackError) m_nCallBackError = m_pCallBack->OnFrame(rec);
}

bool CRTPMediaContainer::SetParam(const char* name, int64_t value)
{
    int32_t v = static_cast<int32_t>(value);
    if (std::strcmp(name, "rtp_audio_sample") == 0)
        m_nAudioSample = v;
    else if (std::strcmp(name, "rtp_audio_channels") == 0)
        m_nAudioChannels = v;
    else if (std::strcmp(name, "rtp_channel_count") == 0)
        m_nChannelCount = v;
    else if (std::strcmp(name, "rtp_channel_id") == 0)
        m_nChannelId = v;
    else if (std::strcmp(name, "rtp_discard_flag") == 0)
        m_bDiscard = value != 0;
    else
        return false;
    return true;
}

bool CRTPMediaContainer::GetParam(const char* name, int64_t* value) const
{
    if (std::strcmp(name, "rtp_audio_sample") == 0)
        *value = m_nAudioSample;
    else if (std::strcmp(name, "rtp_audio_channels") == 0)
        *value = m_nAudioChannels;
    else if (std::strcmp(name, "rtp_channel_count") == 0)
        *value = m_nChannelCount;
    else if (std::strcmp(name, "rtp_channel_id") == 0)
        *value = m_nChannelId;
    else if (std::strcmp(name, "rtp_discard_flag") == 0)
        *value = m_bDiscard ? 1 : 0;
    else
        return false;
    return true;
}

}  // namespace Zentro::StreamParser
