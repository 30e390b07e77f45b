/*
 * Groups start-code units into frames, a picture together with the headers before it. BeginUnit
 * decides from the start code whether a frame opens and returns the previous one in closed.
 * ReadUnit must follow, because it sets the picture and end flags that the next decision uses.
 * Size and frame rate are held outside m_frame and carry over, since a sequence header need not
 * come before every picture.
 */
#include "Mpeg2VideoEsParser.h"

namespace Zentro::StreamParser {
namespace {

constexpr uint8_t kPicture = 0x00, kSequence = 0xB3, kExtension = 0xB5, kSequenceEnd = 0xB7, kGop = 0xB8;
// frame_rate_code 1..8, rounded to whole frames per second.
constexpr uint32_t kFrameRates[16] = {0, 24, 24, 25, 30, 30, 50, 60, 60, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

EsFrameInfo CMpeg2VideoEsParser::EndFrame()
{
    EsFrameInfo f = m_frame;
    f.nWidth = m_nWidth;
    f.nHeight = m_nHeight;
    f.nFrameRate = m_nFrameRate;
    m_frame = EsFrameInfo{};
    m_bAny = m_bSeenPicture = m_bEnded = false;
    return f;
}

CEsUnitParser::EUnitStart CMpeg2VideoEsParser::BeginUnit(const uint8_t* unit, size_t avail, bool complete,
                                                         EsFrameInfo& closed)
{
    // The start code value alone decides.
    if (avail == 0) return complete ? EUnitStart::kSameFrame : EUnitStart::kNeedMore;
    uint8_t code = unit[0];
    // Headers ahead of the first picture stay in its frame. Once a picture has been seen, slices
    // and extensions still belong to it, and these three codes close it; after a sequence end, the
    // next unit does so whatever its code.
    bool opens = !m_bAny || m_bEnded || (m_bSeenPicture && (code == kPicture || code == kSequence || code == kGop));
    if (opens && m_bAny) closed = EndFrame();
    m_bAny = true;
    return opens ? EUnitStart::kNewFrame : EUnitStart::kSameFrame;
}

void CMpeg2VideoEsParser::ReadUnit(const uint8_t* unit, size_t len)
{
    if (len == 0) return;
    uint8_t code = unit[0];
    if (code == kSequence && len >= 8) {
        // Both sizes have 12 bits and share the middle byte: 2D 02 40 gives 0x2D0 = 720 and 0x240
        // = 576.
        uint32_t w = (uint32_t{unit[1]} << 4) | (unit[2] >> 4);
        uint32_t h = ((uint32_t{unit[2]} & 0x0F) << 8) | unit[3];
        if (w && h) {
            m_nWidth = w;
            m_nHeight = h;
        }
        m_nFrameRate = kFrameRates[unit[4] & 0x0F];
    } else if (code == kExtension && len >= 2) {
        uint32_t id = unit[1] >> 4;
        if (id == 1 && len >= 4) {
            // Sequence extension: the top two bits of each dimension.
            uint32_t wExt = ((unit[2] & 0x01) << 1) | (unit[3] >> 7);
            uint32_t hExt = (unit[3] >> 5) & 0x03;
            // Masking to 12 bits first keeps a repeated extension from adding up: 0xE00 with wExt
            // 1 gives 0x1E00 = 7680 each time.
            m_nWidth = (m_nWidth & 0xFFF) | (wExt << 12);
            m_nHeight = (m_nHeight & 0xFFF) | (hExt << 12);
        } else if (id == 8 && len >= 6 && m_bSeenPicture) {
            // Picture coding extension: progressive_frame is the top bit of its fifth byte.
            m_frame.bInterlaced = (unit[5] & 0x80) == 0;
        }
    } else if (code == kPicture && len >= 3) {
        uint32_t type = (unit[2] >> 3) & 0x07;  // 1 I, 2 P, 3 B
        m_frame.nSubType = type == 1 ? kSubKey : type == 3 ? kSubB : kSubP;
        m_frame.bHasPicture = true;
        m_bSeenPicture = true;
    } else if (code == kSequenceEnd) {
        m_bEnded = true;
    }
}

}  // namespace Zentro::StreamParser
