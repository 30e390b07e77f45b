#include "AudioFrameSplitter.h"

#include <cstring>
#include <iterator>

#include "core/ByteReader.h"

namespace Zentro::StreamParser {
namespace {

constexpr size_t kHeaderBytes = 7;  // enough for either header

// kbit/s by [version is MPEG-1][layer 1..3][index]
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
constexpr uint32_t kMpegRates[3] = {44100, 48000, 32000};
constexpr uint32_t kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                     16000, 12000, 11025, 8000,  7350,  0,     0,     0};
// AC-3: kbit/s by frmsizecod / 2; sample rates by fscod (E-AC-3 halves them with fscod2).
constexpr uint16_t kAc3Bitrates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr uint32_t kAc3Rates[3] = {48000, 44100, 32000};
// Full-bandwidth channels by acmod (the low-frequency channel comes on top).
constexpr uint32_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr uint32_t kAc3BlockSamples = 256;
constexpr uint32_t kLpcmRates[4] = {48000, 96000, 44100, 32000};

// The channels of an AC-3 or E-AC-3 frame from acmod and the bits after it: the mix level and
// surround fields (AC-3 only) that acmod brings, then lfeon. bits: the header from acmod on.
uint32_t Ac3Channels(uint32_t acmod, bool bEnhanced, uint32_t bitsAfterAcmod)
{
    int skip = 0;
    if (!bEnhanced) {
        if ((acmod & 1) && acmod != 1) skip += 2;  // cmixlev
        if (acmod & 4) skip += 2;                  // surmixlev
        if (acmod == 2) skip += 2;                 // dsurmod
    }
    const bool lfe = (bitsAfterAcmod >> (15 - skip)) & 1;
    return kAc3Channels[acmod] + (lfe ? 1 : 0);
}

}  // namespace

bool ParseMpegAudioHeader(const uint8_t* p, size_t n, AudioFrameHeader& out)
{
    // sync (11), version (2), layer (2), no CRC; bit rate (4), sample rate (2), padding, private;
    // channel mode (2), ...
    uint32_t h;
    if (!CByteReader(p, n).ReadU32BE(h) || (h >> 21) != 0x7FF) return false;
    const uint32_t version = (h >> 19) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const uint32_t layer = 4 - ((h >> 17) & 3);
    const uint32_t brIndex = (h >> 12) & 0x0F, srIndex = (h >> 10) & 3, pad = (h >> 9) & 1;
    if (version == 1 || layer == 4 || brIndex == 0 || brIndex == 15 || srIndex == 3) return false;
    const bool mpeg1 = version == 3;
    const uint32_t rate = kMpegRates[srIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const uint32_t bitrate = kBitrates[mpeg1 ? 1 : 0][layer - 1][brIndex] * 1000u;
    size_t len;
    uint32_t samples;
    if (layer == 1) {
        len = (12 * bitrate / rate + pad) * 4;
        samples = 384;
    } else {
        samples = (layer == 3 && !mpeg1) ? 576 : 1152;
        len = samples / 8 * bitrate / rate + pad;
    }
    if (len < 4) return false;
    out.nLength = len;
    out.nSampleRate = rate;
    out.nChannels = ((h >> 6) & 3) == 3 ? 1 : 2;
    out.nSamples = samples;
    return true;
}

bool ParseAdtsHeader(const uint8_t* p, size_t n, AudioFrameHeader& out)
{
    // The fixed and variable header, 7 bytes (a CRC of 2 follows when protection is on).
    uint8_t b[7];
    if (!CByteReader(p, n).CopyBytes(b, sizeof b) || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return false;
    const uint32_t rate = kAdtsRates[(b[2] >> 2) & 0x0F];
    const size_t len = ((size_t{b[3]} & 3) << 11) | (size_t{b[4]} << 3) | (b[5] >> 5);
    const size_t header = (b[1] & 1) ? 7 : 9;
    if (rate == 0 || len < header) return false;
    out.nLength = len;
    out.nSampleRate = rate;
    out.nChannels = ((b[2] & 1) << 2) | (b[3] >> 6);
    out.nSamples = 1024 * ((b[6] & 3) + 1);
    return true;
}

bool ParseAc3Header(const uint8_t* p, size_t n, AudioFrameHeader& out)
{
    // sync word 0x0B77 (16), crc1 (16), fscod (2), frmsizecod (6), bsid (5), bsmod (3), acmod (3),
    // the fields acmod brings, lfeon.
    uint8_t b[7];
    if (!CByteReader(p, n).CopyBytes(b, sizeof b) || b[0] != 0x0B || b[1] != 0x77) return false;
    const uint32_t fscod = b[4] >> 6, frmsizecod = b[4] & 0x3F, bsid = b[5] >> 3;
    if (fscod == 3 || frmsizecod >= 2 * std::size(kAc3Bitrates) || bsid > 10) return false;
    const uint32_t kbps = kAc3Bitrates[frmsizecod / 2];
    // 16-bit words per frame: 48 kHz 2 per kbit/s, 32 kHz 3, 44.1 kHz rounds down and odd codes pad.
    const uint32_t words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : kbps * 320 / 147 + (frmsizecod & 1);
    out.nLength = size_t{words} * 2;
    out.nSampleRate = kAc3Rates[fscod];
    uint8_t next = 0;
    CByteReader(p, n).PeekU8(7, next);  // lfeon may lie in byte 7; absent, the channels are a guess
    out.nChannels = Ac3Channels(b[6] >> 5, false, (uint32_t{b[6]} << 11 | uint32_t{next} << 3) & 0xFFFF);
    out.nSamples = 6 * kAc3BlockSamples;
    return true;
}

bool ParseEac3Header(const uint8_t* p, size_t n, AudioFrameHeader& out)
{
    // sync word 0x0B77 (16), strmtyp (2), substreamid (3), frmsiz (11), fscod (2), fscod2 or
    // numblkscod (2), acmod (3), lfeon (1), bsid (5).
    uint8_t b[6];
    if (!CByteReader(p, n).CopyBytes(b, sizeof b) || b[0] != 0x0B || b[1] != 0x77) return false;
    const uint32_t strmtyp = b[2] >> 6, frmsiz = (uint32_t{b[2]} & 7) << 8 | b[3];
    const uint32_t fscod = b[4] >> 6, code2 = (b[4] >> 4) & 3, bsid = b[5] >> 3;
    // A frame shorter than its header is none (noise that happens to begin with the sync word).
    if (strmtyp == 3 || bsid <= 10 || bsid > 16 || (fscod == 3 && code2 == 3) || frmsiz < sizeof b / 2) return false;
    out.nLength = (size_t{frmsiz} + 1) * 2;
    out.nSampleRate = fscod == 3 ? kAc3Rates[code2] / 2 : kAc3Rates[fscod];
    constexpr uint32_t kBlocks[4] = {1, 2, 3, 6};
    out.nSamples = (fscod == 3 ? 6 : kBlocks[code2]) * kAc3BlockSamples;
    out.nChannels = Ac3Channels((b[4] >> 1) & 7, true, (b[4] & 1u) << 15);
    return true;
}

bool ParseLpcmHeader(const uint8_t* p, size_t n, AudioFrameHeader& out)
{
    // emphasis, mute, reserved, frame number (5); sample size (2), rate (2), reserved, channels - 1
    // (3); dynamic range control.
    uint8_t b[3];
    if (!CByteReader(p, n).CopyBytes(b, sizeof b) || (b[1] >> 6) == 3) return false;
    const uint32_t bits = 16 + 4 * (b[1] >> 6);
    out.nLength = n;
    out.nSampleRate = kLpcmRates[(b[1] >> 4) & 3];
    out.nChannels = (b[1] & 7) + 1u;
    // Samples come in pairs per channel, 20- and 24-bit ones packed: bits per sample all told.
    out.nSamples = static_cast<uint32_t>((n - sizeof b) * 8 / (out.nChannels * bits));
    return true;
}

CAudioFrameSplitter::CAudioFrameSplitter(uint32_t encodeType, size_t maxFrame)
    : m_nEncodeType(encodeType), m_nMaxFrame(maxFrame),
      m_pfnHeader(encodeType == kEncodeMpegAudio ? &ParseMpegAudioHeader
                  : encodeType == kEncodeAac     ? &ParseAdtsHeader
                  : encodeType == kEncodeAc3     ? &ParseAc3Header
                  : encodeType == kEncodeEac3    ? &ParseEac3Header
                                                 : nullptr),
      m_nSyncByte(encodeType == kEncodeAc3 || encodeType == kEncodeEac3 ? 0x0B : 0xFF)
{}

void CAudioFrameSplitter::BeginGroup(bool hasPts, uint64_t pts)
{
    if (!Framed() && m_buf.End() > m_nFrameStart) {
        // Unframed audio: one frame per PES, complete when the next begins. The sink was given
        // with the bytes; frames here are handed out on the next Append or Flush.
        m_bGroupDue = true;
    }
    m_ledger.AddGroup(m_buf.End(), hasPts, pts);
}

void CAudioFrameSplitter::Append(const uint8_t* data, size_t size, uint64_t carrier, IEsFrameSink& sink)
{
    if (m_bGroupDue) {
        m_bGroupDue = false;
        Emit(m_ledger.LastGroupStart(), AudioFrameHeader{}, sink);
    }
    if (size == 0) return;
    m_buf.Append(data, size, m_nFrameStart);
    m_ledger.AddPiece(m_buf.End(), carrier);
    if (Framed()) CutFrames(sink);
    if (m_buf.End() - m_nFrameStart > m_nMaxFrame) {
        m_ledger.AddLoss(m_buf.End());
        Emit(m_buf.End(), AudioFrameHeader{}, sink);
    }
}

void CAudioFrameSplitter::EndGroup(IEsFrameSink& sink)
{
    // Unframed audio is one frame per PES: it is whole when its PES is.
    if (Framed() || m_buf.End() <= m_nFrameStart) return;
    m_bGroupDue = false;
    Emit(m_buf.End(), AudioFrameHeader{}, sink);
}

void CAudioFrameSplitter::Flush(IEsFrameSink& sink)
{
    m_bGroupDue = false;
    // A framed stream's incomplete last frame is dropped; an unframed stream's last PES is whole.
    if (!Framed() && m_buf.End() > m_nFrameStart) Emit(m_buf.End(), AudioFrameHeader{}, sink);
}

void CAudioFrameSplitter::CutFrames(IEsFrameSink& sink)
{
    for (;;) {
        uint64_t avail = m_buf.End() - m_nFrameStart;
        if (avail < kHeaderBytes) return;
        const uint8_t* p = m_buf.At(m_nFrameStart);
        AudioFrameHeader hdr;
        if (m_pfnHeader(p, static_cast<size_t>(avail), hdr)) {
            if (avail < hdr.nLength) return;
            Emit(m_nFrameStart + hdr.nLength, hdr, sink);
            continue;
        }
        // Lost sync: skip to the next byte that may start a header.
        const uint8_t* next =
            static_cast<const uint8_t*>(std::memchr(p + 1, m_nSyncByte, static_cast<size_t>(avail - 1)));
        uint64_t skip = next ? static_cast<uint64_t>(next - p) : avail;
        m_nFrameStart += skip;
        m_ledger.Forget(m_nFrameStart);
    }
}

void CAudioFrameSplitter::Emit(uint64_t end, const AudioFrameHeader& framed, IEsFrameSink& sink)
{
    const uint64_t start = m_nFrameStart;
    EsSplitFrame f;
    f.pData = m_buf.At(start);
    f.nLen = static_cast<size_t>(end - start);
    AudioFrameHeader hdr = framed;
    if (m_nEncodeType == kEncodeLpcm && !ParseLpcmHeader(f.pData, f.nLen, hdr)) hdr = AudioFrameHeader{};
    f.nSampleRate = hdr.nSampleRate;
    f.nChannels = hdr.nChannels;
    if (m_ledger.TakePts(start, f.nPts)) {
        f.bHasPts = true;
        m_bHaveBasePts = true;
        m_nBasePts = f.nPts;
        m_nSamplesSinceBase = 0;
    } else if (m_bHaveBasePts && m_nLastRate) {
        // Counted in samples from the last stated PTS, so that rounding does not add up.
        f.bHasPts = true;
        f.nPts = m_nBasePts + (m_nSamplesSinceBase * 90000 + m_nLastRate / 2) / m_nLastRate;
    }
    if (hdr.nSampleRate) {
        if (m_nLastRate && m_nLastRate != hdr.nSampleRate && f.bHasPts) {
            m_nBasePts = f.nPts;
            m_nSamplesSinceBase = 0;
        }
        m_nLastRate = hdr.nSampleRate;
        m_nSamplesSinceBase += hdr.nSamples;
    }
    f.nLastCarrier = m_ledger.CarrierOf(end);
    f.bDamaged = m_ledger.LostIn(start, end);
    sink.OnEsFrame(f);
    m_nFrameStart = end;
    m_ledger.Forget(end);
}

}  // namespace Zentro::StreamParser
