/*
 * Asks for a video unit parser first and falls back to a fixed list of audio types, so each
 * splitter is built with the caller's frame size cap.
 */
#include "PayloadSplitter.h"

#include "AudioFrameSplitter.h"
#include "EsFrameSplitter.h"

namespace Zentro::StreamParser {

std::unique_ptr<IPayloadSplitter> IPayloadSplitter::Create(uint32_t encodeType, size_t maxFrame)
{
    // A null parser means the type is not video here; otherwise the splitter takes ownership of
    // it.
    if (auto video = CEsUnitParser::Create(encodeType))
        return std::make_unique<CEsFrameSplitter>(std::move(video), maxFrame);
    switch (encodeType) {
        case kEncodeAudio144:
        case kEncodeAudio145:
        case kEncodeMpegAudio:
        case kEncodeAudio146:
        case kEncodeAudio176:
        case kEncodeAac:
        case kEncodeAc3:
        case kEncodeEac3:
        case kEncodeLpcm: return std::make_unique<CAudioFrameSplitter>(encodeType, maxFrame);
        default: return nullptr;
    }
}

}  // namespace Zentro::StreamParser
