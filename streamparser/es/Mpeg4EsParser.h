// MPEG-4 visual visual elementary stream parser: frames end where the next VOP or header group
// begins; the VOL gives the picture size and frame rate, the VOP its coding type.
#pragma once

#include "EsUnitParser.h"

namespace Zentro::StreamParser {

struct Mpeg4Vol {
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    uint32_t nFrameRate = 0;  // only for a fixed VOP rate
    bool bInterlaced = false;
};

// rbsp = the bytes after the 00 00 01 2x start code.
bool ParseMpeg4Vol(const uint8_t* data, size_t size, Mpeg4Vol& out);

class CMpeg4EsParser : public CEsUnitParser {
public:
    uint32_t EncodeType() const override { return kEncodeMpeg4; }
    EUnitStart BeginUnit(const uint8_t* unit, size_t avail, bool complete, EsFrameInfo& closed) override;
    void ReadUnit(const uint8_t* unit, size_t len) override;
    EsFrameInfo EndFrame() override;

private:
    Mpeg4Vol m_vol;
    bool m_bHaveVol = false;
    EsFrameInfo m_frame;
    bool m_bAny = false;
    bool m_bSeenVop = false;
};

}  // namespace Zentro::StreamParser
