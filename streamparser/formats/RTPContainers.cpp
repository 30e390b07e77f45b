#include "RTPContainers.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/FrameRecord.h"
#include "formats/VideoFields.h"

namespace Zentro::StreamParser {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint32_t kNalFuA = 28, kNalStapA = 24;

bool IsPictureNal(uint32_t t)
{
    return t == 1 || t == 5;
}

// The record of a reassembled video frame: what the elementary stream parser finds in it.
SFrameRecord VideoRecord(CEsUnitParser& parser, const std::vector<uint8_t>& payload, uint32_t encodeType,
                         uint32_t sequence)
{
    EsFrameInfo info;
    AnalyseAccessUnit(parser, payload.data(), payload.size(), info);
    SFrameRecord rec;
    ClearFrame(rec);
    rec.nFrameType = ZSP_FRAME_VIDEO;
    rec.nEncodeType = encodeType;
    SetVideoFields(rec, info);
    rec.nSequence = sequence;
    return rec;
}

}  // namespace

std::unique_ptr<CRTPMediaContainer> CreateRtpContainer(uint32_t t)
{
    if (t == 1) return std::make_unique<CRTPVideoMpeg4Container>();
    if (t == 2 || t == 4) return std::make_unique<CRTPVideoH264Container>();
    if (t == 3) return std::make_unique<CRTPVideoJpegContainer>();
    if ((t >= 7 && t <= 16) || t == 22 || (t >= 25 && t <= 33)) return std::make_unique<CRTPAudioContainer>(t);
    return std::make_unique<CRTPOthersContainer>();
}

// ---- NAL unit video --------------------------------------------------------------------------

CRTPNalVideoContainer::CRTPNalVideoContainer(uint32_t encodeType)
    : CRTPMediaContainer(false), m_nEncodeType(encodeType), m_pParser(CEsUnitParser::Create(encodeType))
{}

void CRTPNalVideoContainer::BeginUnits(size_t n)
{
    // The picture went with the bytes dropped at the cap.
    if (BeginPayload(n)) m_bPictureSeen = m_bKeySeen = m_bParamSetSeen = false;
}

void CRTPNalVideoContainer::BeginUnit(bool picture, bool key, bool paramSet)
{
    m_bPictureSeen |= picture;
    m_bKeySeen |= key;
    m_bParamSetSeen |= paramSet;
    Append(kStartCode, sizeof kStartCode);
}

void CRTPNalVideoContainer::OutputFrame()
{
    if (!m_bPictureSeen) return;
    ++m_nFrameCounter;
    const bool key = m_bKeySeen, paramSets = m_bParamSetSeen;
    m_bPictureSeen = m_bKeySeen = m_bParamSetSeen = false;
    m_bNewFrame = true;
    if (DropForLoss()) {
        m_payload.clear();
        return;
    }
    if (!m_bHaveFirstTs) {
        m_bHaveFirstTs = true;
        m_nFirstTimestamp = m_nLastTimestamp;
    }
    PrefixParameterSets(key, paramSets);
    SFrameRecord rec = VideoRecord(*m_pParser, m_payload, m_nEncodeType, m_nFrameCounter);
    rec.nTimeStamp = static_cast<uint32_t>(static_cast<uint32_t>(m_nLastTimestamp - m_nFirstTimestamp) / 90.0);
    Deliver(rec);
}

// ---- H.264 ----------------------------------------------------------------------------------

CRTPVideoH264Container::CRTPVideoH264Container() : CRTPNalVideoContainer(ZSP_ENC_H264) {}

void CRTPVideoH264Container::AppendNal(const uint8_t* nal, size_t n)
{
    const uint32_t t = nal[0] & 0x1Fu;
    BeginUnit(IsPictureNal(t), t == 5, t == 7);
    Append(nal, n);
}

void CRTPVideoH264Container::TakePayload(const uint8_t* p, size_t n)
{
    BeginUnits(n);
    CByteReader r(p, n);
    uint8_t indicator;
    if (!r.ReadU8(indicator)) return;
    const uint32_t t = indicator & 0x1F;
    if (t == kNalFuA) {
        uint8_t header;
        if (!r.ReadU8(header)) return;  // an FU indicator without its header carries nothing
        if (!(header & 0x80)) {
            Append(r.Current(), r.Remaining());
            return;
        }
        const uint8_t nal = static_cast<uint8_t>((indicator & 0xE0) | (header & 0x1F));
        AppendNal(&nal, 1);
        Append(r.Current(), r.Remaining());
    } else if (t == kNalStapA) {
        // Each aggregated unit: 16-bit size, then the unit. A size past the end ends the packet.
        uint16_t len;
        const uint8_t* unit;
        while (r.ReadU16BE(len) && len != 0 && r.ReadBytes(unit, len)) AppendNal(unit, len);
    } else {
        AppendNal(p, n);
    }
}

// ---- H.265 ----------------------------------------------------------------------------------

namespace {
constexpr uint32_t kHevcAp = 48, kHevcFu = 49, kHevcPaci = 50;
}  // namespace

CRTPVideoH265Container::CRTPVideoH265Container() : CRTPNalVideoContainer(ZSP_ENC_H265) {}

void CRTPVideoH265Container::BeginNal(uint8_t hdr0, uint8_t hdr1)
{
    const uint32_t t = (hdr0 >> 1) & 0x3Fu;
    BeginUnit(t <= 21, t >= 16 && t <= 21, t >= 32 && t <= 34);
    const uint8_t header[2] = {hdr0, hdr1};
    Append(header, 2);
}

void CRTPVideoH265Container::TakePayload(const uint8_t* p, size_t n)
{
    BeginUnits(n);
    CByteReader r(p, n);
    uint8_t h0, h1;
    if (!r.ReadU8(h0) || !r.ReadU8(h1)) return;  // a payload header alone carries nothing
    const uint32_t t = (h0 >> 1) & 0x3Fu;
    if (t == kHevcFu) {
        // FU header: start, end, the unit's type; the unit's header is the payload header with
        // that type.
        uint8_t fu;
        if (!r.ReadU8(fu)) return;
        if (fu & 0x80) BeginNal(static_cast<uint8_t>((h0 & 0x81) | ((fu & 0x3F) << 1)), h1);
        Append(r.Current(), r.Remaining());
    } else if (t == kHevcAp) {
        // Each aggregated unit: 16-bit size, then the unit. A size past the end ends the packet.
        uint16_t len;
        const uint8_t* unit;
        while (r.ReadU16BE(len) && len >= 2 && r.ReadBytes(unit, len)) {
            BeginNal(unit[0], unit[1]);
            Append(unit + 2, len - 2u);
        }
    } else if (t != kHevcPaci) {
        BeginNal(h0, h1);
        Append(r.Current(), r.Remaining());
    }
}

// ---- MPEG-4 ---------------------------------------------------------------------------------

CRTPVideoMpeg4Container::CRTPVideoMpeg4Container()
    : CRTPMediaContainer(false), m_pParser(CEsUnitParser::Create(kEncodeMpeg4))
{}

void CRTPVideoMpeg4Container::TakePayload(const uint8_t* p, size_t n)
{
    BeginPayload(n);
    Append(p, n);
}

void CRTPVideoMpeg4Container::OutputFrame()
{
    ++m_nFrameCounter;
    m_bNewFrame = true;
    if (DropForLoss()) return;
    SFrameRecord rec = VideoRecord(*m_pParser, m_payload, ZSP_ENC_MPEG4, m_nFrameCounter);
    Deliver(rec);
}

// ---- JPEG -----------------------------------------------------------------------------------

void CRTPVideoJpegContainer::TakePayload(const uint8_t* p, size_t n)
{
    BeginPayload(n);
    Append(p, n);
}

void CRTPVideoJpegContainer::OutputFrame()
{
    // No data yet: the walk below finds no marker and nothing goes out.
    CByteReader r(m_payload.data(), m_payload.size());
    // Walk the markers: D8 and D9 stand alone, C0 (SOF0) ends the walk, the rest carry a length.
    for (;;) {
        const uint8_t* pos = r.Current();
        const auto* ff = static_cast<const uint8_t*>(std::memchr(pos, 0xFF, r.Remaining()));
        uint8_t marker;
        if (!ff || !r.Skip(static_cast<size_t>(ff - pos) + 1) || !r.PeekU8(0, marker)) return;
        if (marker == 0xFF) continue;  // a fill byte before the marker
        r.Skip(1);
        if (marker == 0xD8 || marker == 0xD9) continue;
        uint16_t length, height, width;
        uint8_t precision;
        if (marker == 0xC0) {
            // After the marker byte: length (2), precision (1), height (2), width (2).
            if (!r.ReadU16BE(length) || !r.ReadU8(precision) || !r.ReadU16BE(height) || !r.ReadU16BE(width)) return;
            SFrameRecord rec;
            ClearFrame(rec);
            rec.nFrameType = ZSP_FRAME_VIDEO;
            rec.nFrameSubType = ZSP_VIDEO_OWN;
            rec.nEncodeType = ZSP_ENC_JPEG;
            rec.nHeight = height;
            rec.nWidth = width;
            m_bNewFrame = true;
            Deliver(rec);
            return;
        }
        // The length counts its own two bytes; a segment running past the data ends the walk.
        if (!r.ReadU16BE(length) || !r.Skip(length >= 2 ? length - 2u : 0u)) return;
    }
}

// ---- Audio and others -----------------------------------------------------------------------

void CRTPAudioContainer::TakePayload(const uint8_t* p, size_t n)
{
    BeginPayload(n);
    Append(p, n);
}

void CRTPAudioContainer::OutputFrame()
{
    ++m_nFrameCounter;
    m_bNewFrame = true;
    if (DropForLoss()) return;
    if (!m_bHaveFirstTs) {
        m_bHaveFirstTs = true;
        m_nFirstTimestamp = m_nLastTimestamp;
    }
    SFrameRecord rec;
    ClearFrame(rec);
    rec.nFrameType = ZSP_FRAME_AUDIO;
    rec.nEncodeType = m_nEncodeType;
    // 64-bit product: in 32 bits it would wrap after 4.3 million ticks (9 minutes at 8 kHz).
    if (m_nAudioSample > 0)
        rec.nTimeStamp = static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(m_nLastTimestamp - m_nFirstTimestamp)} *
                                               1000 / static_cast<uint32_t>(m_nAudioSample));
    rec.nSequence = m_nFrameCounter;
    rec.nSampleRate = static_cast<uint32_t>(m_nAudioSample);
    rec.nChannels = static_cast<uint16_t>(m_nAudioChannels);
    rec.nChannelCount = static_cast<uint32_t>(m_nChannelCount);
    Deliver(rec);
}

void CRTPOthersContainer::TakePayload(const uint8_t* p, size_t n)
{
    BeginPayload(n);
    Append(p, n);
}

void CRTPOthersContainer::OutputFrame()
{
    ++m_nFrameCounter;
    m_bNewFrame = true;
    if (DropForLoss()) return;
    SFrameRecord rec;
    ClearFrame(rec);
    rec.nFrameType = ZSP_FRAME_DATA;
    rec.nSequence = m_nFrameCounter;
    rec.nChannelCount = static_cast<uint32_t>(m_nChannelCount);
    Deliver(rec);
}

}  // namespace Zentro::StreamParser
