#include "EsUnitParser.h"

#include "H264EsParser.h"
#include "H265EsParser.h"
#include "Mpeg2VideoEsParser.h"
#include "Mpeg4EsParser.h"
#include "StartCode.h"

namespace Zentro::StreamParser {

std::unique_ptr<CEsUnitParser> CEsUnitParser::Create(uint32_t encodeType)
{
    switch (encodeType) {
        case kEncodeH264: return std::make_unique<CH264EsParser>();
        case kEncodeH265: return std::make_unique<CH265EsParser>();
        case kEncodeMpeg4: return std::make_unique<CMpeg4EsParser>();
        case kEncodeMpeg2Video: return std::make_unique<CMpeg2VideoEsParser>();
        default: return nullptr;
    }
}

size_t AnalyseAccessUnit(CEsUnitParser& parser, const uint8_t* data, size_t size, EsFrameInfo& info)
{
    parser.EndFrame();  // whatever an earlier call left: this call starts a frame
    size_t end = size;
    bool first = true;
    for (size_t pos = FindStartCode(data, size, 0); pos < size;) {
        size_t next = FindStartCode(data, size, pos + 3);
        EsFrameInfo closed;
        if (parser.PushUnit(data + pos + 3, next - pos - 3, closed) && !first) {
            // A second frame begins here (a sender that repeats the parameter sets before every
            // slice of a key picture makes one); a zero byte before its prefix is part of it. The
            // frame described is the first one, which the unit just pushed closed.
            end = (pos > 0 && data[pos - 1] == 0) ? pos - 1 : pos;
            info = closed;
            parser.EndFrame();
            return end;
        }
        first = false;
        pos = next;
    }
    info = parser.EndFrame();
    return end;
}

}  // namespace Zentro::StreamParser
