#include "EsUnitParser.h"

#include "H264EsParser.h"
#include "H265EsParser.h"
#include "Mpeg2VideoEsParser.h"
#include "Mpeg4EsParser.h"

namespace Zentro::StreamParser {

std::unique_ptr<CEsUnitParser> CEsUnitParser::Create(uint32_t encodeType) {
    switch (encodeType) {
        case kEncodeH264: return std::make_unique<CH264EsParser>();
        case kEncodeH265: return std::make_unique<CH265EsParser>();
        case kEncodeMpeg4: return std::make_unique<CMpeg4EsParser>();
        case kEncodeMpeg2Video: return std::make_unique<CMpeg2VideoEsParser>();
        default: return nullptr;
    }
}

}  // namespace Zentro::StreamParser
