// MPEG-1/2 video elementary stream parser: frames end where the next sequence header, GOP or
// picture begins; the picture coding extension tells whether the picture is progressive.
#pragma once

#include "EsUnitParser.h"

namespace Zentro::StreamParser {

class CMpeg2VideoEsParser : public CEsUnitParser {
public:
    uint32_t EncodeType() const override { return kEncodeMpeg2Video; }
    EUnitStart BeginUnit(const uint8_t* unit, size_t avail, bool complete, EsFrameInfo& closed) override;
    void ReadUnit(const uint8_t* unit, size_t len) override;
    EsFrameInfo EndFrame() override;

private:
    uint32_t m_nWidth = 0, m_nHeight = 0, m_nFrameRate = 0;
    EsFrameInfo m_frame;
    bool m_bAny = false;
    bool m_bSeenPicture = false;
    bool m_bEnded = false;
};

}  // namespace Zentro::StreamParser
