#include "RtspInterleavedStream.h"

#include <cstring>
#include <ctime>

#include "core/ByteReader.h"
#include "core/FormatRegistry.h"
#include "formats/RTPAacContainer.h"
#include "formats/RTPContainers.h"

namespace Zentro::StreamParser {
namespace {

constexpr uint8_t kInterleaved = 0x24;  // '$'
constexpr uint8_t kDescriptionChannel = 0xFF;
constexpr size_t kFrameHeader = 4;
// Held bytes no record has claimed beyond this (a channel that never completes a frame, RTCP
// alone) are given up and counted as skipped.
constexpr uint64_t kMaxHeldBytes = 2ull * ZSP_MAX_FRAME_BYTES;
// ONVIF replay header extension: profile word, and the NTP time stamp that opens its data.
constexpr uint16_t kOnvifReplayProfile = 0xABAC;
constexpr int64_t kNtpToUnixSeconds = 2208988800;

std::unique_ptr<CRTPMediaContainer> CreateContainer(const SRtpChannelSetup& s)
{
    switch (s.eKind) {
        case ERtpPayloadKind::kH264: return std::make_unique<CRTPVideoH264Container>();
        case ERtpPayloadKind::kH265: return std::make_unique<CRTPVideoH265Container>();
        case ERtpPayloadKind::kMpeg4: return std::make_unique<CRTPVideoMpeg4Container>();
        case ERtpPayloadKind::kJpeg: return std::make_unique<CRTPVideoJpegContainer>();
        case ERtpPayloadKind::kAac: return std::make_unique<CRTPAudioAacContainer>(s.aac);
        case ERtpPayloadKind::kAudio: return std::make_unique<CRTPAudioContainer>(s.nEncodeType);
        case ERtpPayloadKind::kData: break;
    }
    return std::make_unique<CRTPOthersContainer>();
}

// Containers that hold a frame until it is known to have a picture.
bool EndsAtPicture(ERtpPayloadKind k)
{
    return k == ERtpPayloadKind::kH264 || k == ERtpPayloadKind::kH265;
}

// The NTP time of an ONVIF replay extension in packet p (milliseconds since 1970), if it has one.
bool ReplayWallClock(const uint8_t* p, size_t n, int64_t& ms)
{
    if (n < 12 || !(p[0] & 0x10)) return false;
    CByteReader r(p, n);
    uint16_t profile, words;
    uint32_t seconds, fraction;
    if (!r.Skip(12 + 4 * size_t{p[0] & 0x0Fu}) || !r.ReadU16BE(profile) || !r.ReadU16BE(words)) return false;
    if (profile != kOnvifReplayProfile || words < 2 || !r.ReadU32BE(seconds) || !r.ReadU32BE(fraction)) return false;
    // Seconds below the 1970 offset belong to the NTP era that begins in 2036.
    int64_t s = int64_t{seconds} - kNtpToUnixSeconds;
    if (s < 0) s += int64_t{1} << 32;
    ms = s * 1000 + int64_t((uint64_t{fraction} * 1000) >> 32);
    return true;
}

void SetDate(SFrameRecord& rec, int64_t ms)
{
    const time_t seconds = static_cast<time_t>(ms / 1000);
    std::tm tm{};
    if (ms < 0 || !gmtime_r(&seconds, &tm)) return;
    rec.nTime[0] = static_cast<uint32_t>(tm.tm_year + 1900);
    rec.nTime[1] = static_cast<uint32_t>(tm.tm_mon + 1);
    rec.nTime[2] = static_cast<uint32_t>(tm.tm_mday);
    rec.nTime[3] = static_cast<uint32_t>(tm.tm_hour);
    rec.nTime[4] = static_cast<uint32_t>(tm.tm_min);
    rec.nTime[5] = static_cast<uint32_t>(tm.tm_sec);
    rec.nTime[6] = static_cast<uint32_t>(ms % 1000);
}

}  // namespace

int CRtspInterleavedStream::Probe(const uint8_t* p, size_t n)
{
    if (n == 0 || p[0] != kInterleaved) return kProbeNo;
    if (n < 2) return kProbeNeedMore;
    if (p[1] != kDescriptionChannel) return kProbeNo;
    if (n < kFrameHeader + 3) return kProbeNeedMore;
    return std::memcmp(p + kFrameHeader, "v=0", 3) == 0 ? kProbeCertain : kProbeNo;
}

bool CRtspInterleavedStream::PlausibleHeader(const uint8_t* p) const
{
    const uint8_t channel = p[1];
    const size_t len = size_t{p[2]} << 8 | p[3];
    if (channel == kDescriptionChannel) return len >= 3 && p[4] == 'v';
    // An RTP packet holds at least its fixed header, an RTCP packet its first word; both begin
    // with version 2.
    if (len < ((channel & 1) ? 4u : 12u) || (p[4] >> 6) != 2) return false;
    if (m_description.empty()) return true;
    if (channel >= 2 * m_channels.size()) return false;
    // RTCP packet types 200..207; RTP of the channel's payload type (or another one on it).
    return (channel & 1) ? (p[5] >= 200 && p[5] <= 207) : true;
}

void CRtspInterleavedStream::Hold(const uint8_t* p, size_t n)
{
    if (m_held.End() - m_nEmittedEnd > kMaxHeldBytes) {
        m_nSkipped += m_held.End() - m_nEmittedEnd;
        m_nEmittedEnd = m_held.End();
    }
    m_held.Append(p, n, m_nEmittedEnd);
}

int CRtspInterleavedStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    m_arena.Reset();
    m_held.Release(m_nEmittedEnd);
    m_pCb = &cb;
    m_nError = 0;
    bool bRejected = false;
    while (in.Total() > 0 && m_nError == 0) {
        if (in.Ensure(1) != CInputBuffer::EEnsure::kOk) return ZSP_ERR_NO_DATA;
        const uint8_t* p = in.Data();
        if (p[0] != kInterleaved) {
            // Bytes between packets stay in the stream data of the next record.
            const void* next = std::memchr(p, kInterleaved, in.Size());
            const size_t k = next ? size_t(static_cast<const uint8_t*>(next) - p) : in.Size();
            Hold(p, k);
            in.Consume(k);
            continue;
        }
        // The framing and the first two bytes of what it frames tell a packet from a '$' byte
        // inside other data (after a jump into the middle of a file).
        auto e = in.Ensure(kFrameHeader + 2);
        if (e == CInputBuffer::EEnsure::kNoMemory) return ZSP_ERR_NO_DATA;
        if (e == CInputBuffer::EEnsure::kShort) break;
        if (!PlausibleHeader(in.Data())) {
            Hold(in.Data(), 1);
            in.Consume(1);
            continue;
        }
        const size_t len = size_t{in.Data()[2]} << 8 | in.Data()[3];
        e = in.Ensure(kFrameHeader + len);
        if (e == CInputBuffer::EEnsure::kNoMemory) return ZSP_ERR_NO_DATA;
        if (e == CInputBuffer::EEnsure::kShort) break;
        const uint64_t start = m_held.End();
        Hold(in.Data(), kFrameHeader + len);
        in.Consume(kFrameHeader + len);
        const uint8_t* packet = m_held.At(start);
        if (packet[1] == kDescriptionChannel) {
            TakeDescription(packet, kFrameHeader + len);
            bRejected = bRejected || m_bDescriptionBad;
        } else {
            TakeRecord(packet[1], packet + kFrameHeader, len);
        }
    }
    if (m_nError) return m_nError;
    if (bRejected) {
        NoteReject(0);
        return ZSP_ERR_REJECTED;
    }
    return ZSP_OK;
}

int CRtspInterleavedStream::Flush(CInputBuffer&, IFrameCallBack& cb)
{
    // A picture whose last packet never came (the stream ended, or the marker packet was lost)
    // is as complete as it gets.
    m_pCb = &cb;
    m_nError = 0;
    for (uint32_t i = 0; i < m_channels.size(); ++i) {
        if (!EndsAtPicture(m_channels[i].setup.eKind)) continue;
        m_pCurrent = &m_channels[i];
        m_nCurrentIndex = i;
        m_channels[i].pContainer->OutputFrame();
        if (m_nError) return m_nError;
    }
    // The packets after the last frame (RTCP, a frame that never ended) go out in a data record
    // of their own, so that a consumer that keeps the stream data (a raw download) keeps them too.
    const uint64_t end = m_held.End();
    if (end == m_nEmittedEnd) return ZSP_OK;
    uint8_t* header = m_description.empty() ? nullptr : m_arena.Alloc(m_description.size());
    if (!m_description.empty() && !header) {
        m_nSkipped += end - m_nEmittedEnd;
        m_nEmittedEnd = end;
        return ZSP_ERR_NO_DATA;
    }
    SFrameRecord rec;
    ClearFrame(rec);
    rec.nFrameType = ZSP_FRAME_DATA;
    rec.nStreamType = ZSP_STREAM_RTSP;
    if (header) {
        std::memcpy(header, m_description.data(), m_description.size());
        rec.pFrameData = header;
        rec.nFrameLen = rec.nHeaderLen = static_cast<uint16_t>(m_description.size());
    }
    rec.nChannelCount = static_cast<uint32_t>(m_channels.size());
    rec.pStreamData = m_held.At(m_nEmittedEnd);
    rec.nStreamLen = static_cast<uint32_t>(end - m_nEmittedEnd);
    m_nEmittedEnd = end;
    return cb.OnFrame(rec);
}

void CRtspInterleavedStream::TakeDescription(const uint8_t* record, size_t n)
{
    // A repeated description (a player opened with it, a reconnect to the same session) changes
    // nothing; another one starts the session over.
    if (n == m_description.size() && std::memcmp(record, m_description.data(), n) == 0) return;
    m_description.assign(record, record + n);
    m_channels.clear();
    m_strNote.clear();
    SSdpDescription sdp;
    m_bDescriptionBad = !ParseSdp(record + kFrameHeader, n - kFrameHeader, sdp, m_strNote);
    if (m_bDescriptionBad) return;
    const auto count = static_cast<int64_t>(sdp.media.size());
    for (size_t i = 0; i < sdp.media.size(); ++i) {
        SChannel ch;
        ch.setup = MapSdpMedia(sdp.media[i]);
        if (!ch.setup.strNote.empty() && m_strNote.empty())
            m_strNote = "media " + std::to_string(i + 1) + ": " + ch.setup.strNote;
        ch.pContainer = CreateContainer(ch.setup);
        ch.pContainer->SetParam("rtp_audio_sample", ch.setup.nClockRate);
        ch.pContainer->SetParam("rtp_audio_channels", ch.setup.nChannels);
        ch.pContainer->SetParam("rtp_channel_count", count);
        ch.pContainer->SetParam("rtp_channel_id", static_cast<int64_t>(i));
        ch.pContainer->SetParameterSets(ch.setup.paramSets);
        ch.pContainer->SetCallBack(this);
        m_channels.push_back(std::move(ch));
    }
}

void CRtspInterleavedStream::TakeRecord(uint8_t channel, const uint8_t* p, size_t n)
{
    // Odd channels carry RTCP: their bytes go with the next record, they make no frames.
    const uint32_t index = channel / 2u;
    if ((channel & 1) || index >= m_channels.size()) return;
    TakeRtp(m_channels[index], index, p, n);
}

void CRtspInterleavedStream::TakeRtp(SChannel& ch, uint32_t index, const uint8_t* p, size_t n)
{
    // Other payload types on the channel (comfort noise, forward error correction) are not the
    // media the description maps.
    if (n < 12 || (p[0] >> 6) != 2 || (p[1] & 0x7Fu) != ch.setup.nPayloadType) return;
    m_pCurrent = &ch;
    m_nCurrentIndex = index;
    CRTPMediaContainer& c = *ch.pContainer;
    const uint32_t timestamp = uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
    // A picture whose last packet (the one with the marker bit) was lost ends where the next
    // picture's packets begin.
    if (EndsAtPicture(ch.setup.eKind) && timestamp != c.LastTimestamp()) c.OutputFrame();
    int64_t wallMs;
    if (ReplayWallClock(p, n, wallMs)) {
        ch.bHaveWallClock = true;
        ch.nWallRtp = timestamp;
        ch.nWallMs = wallMs;
    }
    if (!c.InputPacket(p, n)) return;
    if (c.FramesPerPacket() || (p[1] & 0x80)) c.OutputFrame();
}

int CRtspInterleavedStream::OnFrame(const SFrameRecord& rec)
{
    // Errors stay here: a container that saw one would hand out nothing more.
    if (m_nError || !m_pCurrent || !m_pCb) return ZSP_OK;
    SFrameRecord r = rec;
    const size_t header = m_description.size();
    uint8_t* data = m_arena.Alloc(header + rec.nFrameLen);
    if (!data) {
        m_nError = ZSP_ERR_NO_DATA;
        return ZSP_OK;
    }
    std::memcpy(data, m_description.data(), header);
    if (rec.nFrameLen) std::memcpy(data + header, rec.pFrameData, rec.nFrameLen);
    r.pFrameData = data;
    r.nFrameLen = static_cast<uint32_t>(header + rec.nFrameLen);
    r.nHeaderLen = static_cast<uint16_t>(header);
    r.pEsData = data + header;
    r.nEsLen = rec.nFrameLen;
    r.nStreamType = ZSP_STREAM_RTSP;
    r.nChannelId = m_nCurrentIndex;
    r.nChannelCount = static_cast<uint32_t>(m_channels.size());
    if (m_pCurrent->setup.eKind == ERtpPayloadKind::kData) r.nEncodeType = m_pCurrent->setup.nEncodeType;
    const uint32_t clock = m_pCurrent->setup.nClockRate;
    if (m_pCurrent->bHaveWallClock && clock > 0) {
        const auto ticks = static_cast<int32_t>(m_pCurrent->pContainer->LastTimestamp() - m_pCurrent->nWallRtp);
        SetDate(r, m_pCurrent->nWallMs + int64_t{ticks} * 1000 / clock);
    }
    const uint64_t end = m_held.End();
    r.nStreamLen = static_cast<uint32_t>(end - m_nEmittedEnd);
    r.pStreamData = r.nStreamLen ? m_held.At(m_nEmittedEnd) : nullptr;
    m_nEmittedEnd = end;
    m_nError = m_pCb->OnFrame(r);
    return ZSP_OK;
}

bool CRtspInterleavedStream::GetText(const char* szName, std::string& out) const
{
    if (std::strcmp(szName, "rtsp_description_note") != 0) return false;
    out = m_strNote;
    return true;
}

bool CRtspInterleavedStream::GetParam(const char* szName, int64_t* pValue) const
{
    if (std::strcmp(szName, "rtsp_channels") == 0) {
        *pValue = static_cast<int64_t>(m_channels.size());
        return true;
    }
    return CStreamParseBase::GetParam(szName, pValue);
}

}  // namespace Zentro::StreamParser
