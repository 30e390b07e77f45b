/*
 * Strips the RTP header and padding from one packet at a time and passes the payload on to be
 * gathered into a frame. InputPacket records sequence, marker and loss state before it calls
 * TakePayload, so an override can rely on them. BeginPayload, DropForLoss, PrefixParameterSets and
 * Deliver are the steps a derived container combines to start, drop, complete and hand out a
 * frame.
 */
#include "RTPMediaContainer.h"

#include <cstring>

#include "core/ByteReader.h"

namespace Zentro::StreamParser {

bool CRTPMediaContainer::InputPacket(const uint8_t* p, size_t n)
{
    auto reject = [this] {
        m_payload.clear();
        return false;
    };
    // first byte, marker and payload type, sequence number, time stamp, SSRC, CSRC list
    CByteReader r(p, n);
    uint8_t first, second;
    uint16_t seq;
    uint32_t timestamp, ssrc;
    if (n < 12 || !r.ReadU8(first) || !r.ReadU8(second) || !r.ReadU16BE(seq) || !r.ReadU32BE(timestamp) ||
        !r.ReadU32BE(ssrc) || (first >> 6) != 2)
        return reject();
    // The low four bits count 32-bit CSRC entries: a first byte of 0x82 skips 8 bytes.
    if (!r.Skip(4 * size_t{first & 0x0Fu})) return reject();
    if (first & 0x10) {
        // The extension header follows the CSRC list: 16 bits of profile data, 16 bits of length
        // in 32-bit words.
        uint16_t profile, words;
        if (n < 16 || !r.ReadU16BE(profile) || !r.ReadU16BE(words) || !r.Skip(4 * size_t{words})) return reject();
    }
    uint8_t padding = 0;
    // The packet's last byte gives the padding length, itself included: with 8 bytes left and a
    // last byte of 3, the payload is 5 bytes.
    if ((first & 0x20) && !CByteReader(p, n).PeekU8(n - 1, padding)) return reject();
    if (size_t{padding} >= r.Remaining()) return reject();  // no payload byte left
    m_nLastTimestamp = timestamp;
    // Sequence number 0 is a number like any other: only the first packet has no predecessor.
    if (m_bDiscard && m_bHaveSeq && static_cast<uint16_t>(seq - m_nSeq) != 1) m_bLoss = true;
    m_nSeq = seq;
    m_bHaveSeq = true;
    m_bMarker = second & 0x80;
    TakePayload(r.Current(), r.Remaining() - padding);
    return true;
}

void CRTPMediaContainer::TakePayload(const uint8_t* payload, size_t n)
{
    Append(payload, n);
}

bool CRTPMediaContainer::BeginPayload(size_t n)
{
    if (!m_bNewFrame && m_payload.size() + n <= ZSP_MAX_FRAME_BYTES) return false;
    // Emptied only now, not when the frame went out, because the delivered record points into this
    // buffer.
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

void CRTPMediaContainer::PrefixParameterSets(bool key, bool hasParamSets)
{
    // Must run before Deliver, since the insert can move the buffer. A frame that would pass the
    // cap goes out without the sets.
    if (key && !hasParamSets && !m_paramSets.empty() && m_payload.size() + m_paramSets.size() <= ZSP_MAX_FRAME_BYTES)
        m_payload.insert(m_payload.begin(), m_paramSets.begin(), m_paramSets.end());
}

void CRTPMediaContainer::Deliver(SFrameRecord& rec)
{
    rec.pFrameData = rec.pStreamData = m_payload.data();
    rec.nFrameLen = rec.nStreamLen = static_cast<uint32_t>(m_payload.size());
    rec.nStreamType = ZSP_STREAM_RTP;
    rec.nChannelId = static_cast<uint32_t>(m_nChannelId);
    // The first nonzero result sticks, and later frames no longer reach the callback.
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
    // An unknown name leaves *value untouched, so the caller can ask elsewhere.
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
