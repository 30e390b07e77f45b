/*
 * Turns RTP packets carrying AAC into audio frames, each with a 7-byte ADTS header built from the
 * session's configuration. TakePayload cuts a packet into whole access units, by AU headers or,
 * for LATM, by TakeLatm's length bytes, and AddUnit queues them in m_units and m_spans.
 * OutputFrame then delivers one record per queued unit and empties the queue. Only m_fragment,
 * with its time stamp and size, carries a partial unit or element from one packet to the next.
 */
#include "RTPAacContainer.h"

#include <algorithm>

#include "core/FrameRecord.h"
#include "es/BitReader.h"

namespace Zentro::StreamParser {
namespace {

constexpr size_t kAdtsHeader = 7;
constexpr uint32_t kSamplesPerUnit = 1024;
constexpr uint32_t kFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

// The 13-bit length counts the header too and is split over h[3] to h[5]; AddUnit has already
// refused units that would overflow it. A 200-byte unit gives 207: h[4] is 25 and h[5] is 0xFF.
void WriteAdts(uint8_t* h, const SAacConfig& c, size_t unitLen)
{
    const size_t len = unitLen + kAdtsHeader;
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    h[2] = static_cast<uint8_t>(((c.nObjectType - 1) << 6) | (c.nFrequencyIndex << 2) | (c.nChannelConfig >> 2));
    h[3] = static_cast<uint8_t>(((c.nChannelConfig & 3) << 6) | (len >> 11));
    h[4] = static_cast<uint8_t>(len >> 3);
    h[5] = static_cast<uint8_t>(((len & 7) << 5) | 0x1F);  // buffer fullness 0x7FF: variable rate
    h[6] = 0xFC;
}

}  // namespace

void CRTPAudioAacContainer::AddUnit(const uint8_t* p, size_t n, uint32_t timestamp)
{
    // An ADTS frame states its length in 13 bits.
    if (n == 0 || n + kAdtsHeader > 0x1FFF) return;
    // An offset rather than a pointer is kept, since the insert may move the buffer.
    m_spans.push_back({m_units.size(), n, timestamp});
    m_units.insert(m_units.end(), p, p + n);
}

void CRTPAudioAacContainer::TakeLatm(const uint8_t* p, size_t n)
{
    // The element's packets share one time stamp; a run cut by a lost marker packet starts over.
    if (!m_fragment.empty() && m_nFragmentTs != m_nLastTimestamp) m_fragment.clear();
    m_nFragmentTs = m_nLastTimestamp;
    if (m_fragment.size() + n > ZSP_MAX_FRAME_BYTES) m_fragment.clear();
    m_fragment.insert(m_fragment.end(), p, p + n);
    // Until the marker arrives the queue stays empty, so OutputFrame has nothing to deliver.
    if (!m_bMarker) return;
    size_t pos = 0;
    uint32_t timestamp = m_nLastTimestamp;
    while (pos < m_fragment.size()) {
        size_t len = 0;
        uint8_t b;
        // A length is the sum of its bytes up to and including the first that is not 0xFF: FF 2D
        // means 255 + 45 = 300.
        do {
            b = m_fragment[pos++];
            len += b;
        } while (b == 0xFF && pos < m_fragment.size());
        if (len > m_fragment.size() - pos) break;
        AddUnit(m_fragment.data() + pos, len, timestamp);
        pos += len;
        timestamp += kSamplesPerUnit;
    }
    m_fragment.clear();
}

void CRTPAudioAacContainer::TakePayload(const uint8_t* p, size_t n)
{
    m_units.clear();
    m_spans.clear();
    if (m_config.bLatm) {
        TakeLatm(p, n);
        return;
    }
    // AU-headers-length (bits), the AU headers, then the units.
    if (n < 2) return;
    const size_t headerBits = size_t{p[0]} << 8 | p[1];
    // The header section is padded to a whole byte, so 20 bits take 3 bytes.
    const size_t headerBytes = (headerBits + 7) / 8;
    if (2 + headerBytes > n) return;
    const uint8_t* data = p + 2 + headerBytes;
    const size_t dataLen = n - 2 - headerBytes;
    const size_t oneHeader = m_config.nSizeLength + m_config.nIndexLength;
    CBitReader br(p + 2, headerBytes);
    size_t used = 0, bitsLeft = headerBits;
    uint32_t timestamp = m_nLastTimestamp;
    for (bool first = true; bitsLeft >= (first ? oneHeader : m_config.nSizeLength + m_config.nIndexDeltaLength);
         first = false) {
        uint32_t size = 0, index = 0;
        const unsigned indexBits = first ? m_config.nIndexLength : m_config.nIndexDeltaLength;
        if (!br.ReadBits(m_config.nSizeLength, size) || !br.ReadBits(indexBits, index)) return;
        bitsLeft -= m_config.nSizeLength + indexBits;
        // Units follow one another in time; an index delta counts the units interleaved between.
        if (!first) timestamp += (index + 1) * kSamplesPerUnit;
        // The sum of units taken never exceeds dataLen, so the subtraction cannot wrap.
        if (size <= dataLen - used) {
            // A whole unit shows that the fragments collected so far will not be completed.
            m_fragment.clear();
            AddUnit(data + used, size, timestamp);
            used += size;
            continue;
        }
        // Larger than what the packet holds: the only unit, fragmented over packets with one
        // time stamp. A fragment of another unit, or one that overruns the stated size, starts over.
        if (!first || used != 0) return;
        if (m_fragment.empty() || m_nFragmentSize != size || m_nFragmentTs != timestamp) {
            m_fragment.clear();
            m_nFragmentSize = size;
            m_nFragmentTs = timestamp;
        }
        m_fragment.insert(m_fragment.end(), data, data + dataLen);
        // Completion is judged by the stated size, not the marker: a 3000-byte unit arriving as
        // 1400, 1400 and 200 is queued on the third packet.
        if (m_fragment.size() == m_nFragmentSize) {
            AddUnit(m_fragment.data(), m_fragment.size(), timestamp);
            m_fragment.clear();
        } else if (m_fragment.size() > m_nFragmentSize) {
            m_fragment.clear();
        }
        return;
    }
}

void CRTPAudioAacContainer::OutputFrame()
{
    if (DropForLoss()) return;
    const uint32_t sampleRate = m_config.nFrequencyIndex < 13 ? kFrequencies[m_config.nFrequencyIndex] : 0;
    // With neither rate known the clock is 0, and the division below is skipped.
    const uint32_t clock = m_nAudioSample > 0 ? static_cast<uint32_t>(m_nAudioSample) : sampleRate;
    for (const SUnit& u : m_spans) {
        ++m_nFrameCounter;
        if (!m_bHaveFirstTs) {
            m_bHaveFirstTs = true;
            m_nFirstTimestamp = u.nTimestamp;
        }
        m_payload.resize(kAdtsHeader + u.nLen);
        WriteAdts(m_payload.data(), m_config, u.nLen);
        std::copy_n(m_units.data() + u.nOffset, u.nLen, m_payload.data() + kAdtsHeader);
        SFrameRecord rec;
        ClearFrame(rec);
        rec.nFrameType = ZSP_FRAME_AUDIO;
        rec.nEncodeType = ZSP_ENC_AAC;
        // The 32-bit difference survives a time stamp wrap: from 0xFFFFFF00 to 0x300 is 1024
        // ticks, 21 ms at 48000 Hz.
        if (clock > 0)
            rec.nTimeStamp =
                static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(u.nTimestamp - m_nFirstTimestamp)} * 1000 / clock);
        rec.nSequence = m_nFrameCounter;
        rec.nSampleRate = sampleRate;
        rec.nChannels = static_cast<uint16_t>(m_config.nChannelConfig);
        rec.nBitsPerSample = 16;
        rec.nChannelCount = static_cast<uint32_t>(m_nChannelCount);
        Deliver(rec);
    }
    // Keeps a repeated call from delivering the same units twice.
    m_spans.clear();
}

}  // namespace Zentro::StreamParser
