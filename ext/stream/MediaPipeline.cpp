/*
 * Turns one stream's blocks into frames for a sink, either through the fragment assembler or
 * through the stream parser, whose finished frames are drained after each block. Flush drains what
 * the parser still held, with an empty block.
 */
#include "stream/MediaPipeline.h"

#include "stream/Packaging.h"

void CMediaPipeline::Reset()
{
    m_parser.Reset();
    // Frees the old reassembly area, so frames handed out from it become invalid, and numbering
    // restarts at 0.
    m_fragments = CH264FragmentAssembler();
}

CMediaPipeline::EInput CMediaPipeline::Input(const uint8_t* pData, uint32_t nLen, bool bFragments, IMediaSink& sink)
{
    const MediaBlock block{pData, nLen};
    if (bFragments) {
        const uint8_t* pPacket = nullptr;
        uint32_t nPacketLen = 0;
        if (!UnwrapFragmentPacket(pData, nLen, pPacket, nPacketLen)) return EInput::kBadPacket;
        ZSP_FRAME frame;
        if (m_fragments.Reassemble(pPacket, nPacketLen, &frame)) sink.OnFrame(frame, block, true);
        return EInput::kTaken;
    }
    if (!m_parser.Ensure()) return EInput::kNoParser;
    static const uint8_t kEmpty = 0;
    const bool bParsed = ZSP_InputData(m_parser.Get(), pData != nullptr ? pData : &kEmpty, nLen) == 0;
    // Goes before the frames, since a sink such as the group-of-pictures keeper looks for each
    // frame in the bytes already received.
    sink.OnBlock(block, bParsed);
    // Frames the parser made before an input error are still good: they go out all the same.
    TakeFrames(block, sink);
    return bParsed ? EInput::kTaken : EInput::kParserRefused;
}

void CMediaPipeline::TakeFrames(const MediaBlock& block, IMediaSink& sink)
{
    if (!m_parser) return;
    ZSP_FRAME frame;
    while (!sink.Stopped() && ZSP_GetFrame(m_parser.Get(), &frame) == 0) sink.OnFrame(frame, block, false);
}

void CMediaPipeline::Flush(IMediaSink& sink)
{
    if (!m_parser) return;
    ZSP_Flush(m_parser.Get());
    TakeFrames(MediaBlock{}, sink);
}
