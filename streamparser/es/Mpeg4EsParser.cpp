/*
 * Cuts MPEG-4 video into frames, a VOP together with the headers before it. BeginUnit decides from
 * the start code and returns the finished frame in closed; ReadUnit follows and sets m_bSeenVop,
 * on which the next decision depends. ParseMpeg4Vol reads size, frame rate and interlacing from a
 * video object layer header. The last one that parsed is kept across frames, and EndFrame copies
 * its values into the result.
 */
#include "Mpeg4EsParser.h"

#include "BitReader.h"

namespace Zentro::StreamParser {
namespace {

constexpr uint8_t kVos = 0xB0, kUserData = 0xB2, kGov = 0xB3, kVo = 0xB5, kVop = 0xB6;

// Codes that come before a VOP, so after one they belong to the next frame. Codes outside this
// set, other than kVop, stay with the current frame.
bool IsHeaderCode(uint8_t c)
{
    return c <= 0x2F || c == kVos || c == kUserData || c == kGov || c == kVo;
}

}  // namespace

// Expects the bytes after the start code. The result is copied out at the very end, so a header
// that is cut short or has no rectangular size leaves the caller's values alone.
bool ParseMpeg4Vol(const uint8_t* data, size_t size, Mpeg4Vol& out)
{
    CBitReader br(data, size);
    uint32_t verid = 1, v, shape, resolution;
    bool flag;
    if (!br.SkipBits(9) || !br.ReadFlag(flag)) return false;  // random access, object type
    if (flag && (!br.ReadBits(4, verid) || !br.SkipBits(3))) return false;
    if (!br.ReadBits(4, v)) return false;  // aspect ratio info
    if (v == 15 && !br.SkipBits(16)) return false;
    if (!br.ReadFlag(flag)) return false;  // vol control parameters
    if (flag) {
        bool vbv;
        if (!br.SkipBits(3) || !br.ReadFlag(vbv) || (vbv && !br.SkipBits(79))) return false;
    }
    if (!br.ReadBits(2, shape)) return false;
    if (shape == 3 && verid != 1 && !br.SkipBits(4)) return false;
    if (!br.SkipBits(1) || !br.ReadBits(16, resolution) || resolution == 0 || !br.SkipBits(1) || !br.ReadFlag(flag))
        return false;
    Mpeg4Vol vol;
    if (flag) {
        // The increment is coded in just enough bits for values below resolution, at least one.
        // For 30000 that is 15, as 2^14 = 16384 is too small; an increment of 1001 then gives
        // (30000 + 500) / 1001 = 30.
        unsigned bits = 1;
        while (bits < 16 && (1u << bits) < resolution) ++bits;
        uint32_t increment;
        if (!br.ReadBits(bits, increment)) return false;
        if (increment) vol.nFrameRate = (resolution + increment / 2) / increment;
    }
    if (shape != 0) return false;  // only rectangular VOPs have a size
    uint32_t w, h;
    if (!br.SkipBits(1) || !br.ReadBits(13, w) || !br.SkipBits(1) || !br.ReadBits(13, h) || !br.SkipBits(1) ||
        !br.ReadFlag(vol.bInterlaced) || w == 0 || h == 0)
        return false;
    vol.nWidth = w;
    vol.nHeight = h;
    out = vol;
    return true;
}

EsFrameInfo CMpeg4EsParser::EndFrame()
{
    EsFrameInfo f = m_frame;
    if (m_bHaveVol) {
        f.nWidth = m_vol.nWidth;
        f.nHeight = m_vol.nHeight;
        f.nFrameRate = m_vol.nFrameRate;
        f.bInterlaced = m_vol.bInterlaced;
    }
    m_frame = EsFrameInfo{};
    m_bAny = m_bSeenVop = false;
    return f;
}

CEsUnitParser::EUnitStart CMpeg4EsParser::BeginUnit(const uint8_t* unit, size_t avail, bool complete,
                                                    EsFrameInfo& closed)
{
    // The start code value alone decides.
    if (avail == 0) return complete ? EUnitStart::kSameFrame : EUnitStart::kNeedMore;
    uint8_t code = unit[0];
    // A second VOP opens a frame even with no header between the two.
    bool opens = !m_bAny || (m_bSeenVop && (code == kVop || IsHeaderCode(code)));
    if (opens && m_bAny) closed = EndFrame();
    m_bAny = true;
    return opens ? EUnitStart::kNewFrame : EUnitStart::kSameFrame;
}

void CMpeg4EsParser::ReadUnit(const uint8_t* unit, size_t len)
{
    if (len == 0) return;
    uint8_t code = unit[0];
    if (code >= 0x20 && code <= 0x2F) {
        Mpeg4Vol vol;
        if (ParseMpeg4Vol(unit + 1, len - 1, vol)) {
            m_vol = vol;
            m_bHaveVol = true;
        }
    } else if (code == kVop && len >= 2) {
        uint32_t type = unit[1] >> 6;  // I, P, B, S (sprite: predicted)
        m_frame.nSubType = type == 0 ? kSubKey : type == 2 ? kSubB : kSubP;
        m_frame.bHasPicture = true;
        m_bSeenVop = true;
    }
}

}  // namespace Zentro::StreamParser
