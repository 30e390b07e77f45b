// Engine: recording what the player takes, as the stream came or as AVI.

#include "LumoEngine.h"

#include <ZStreamParser.h>

namespace lumo {

int32_t Engine::startRecord(const char* szFile, int32_t nType)
{
    return m_recorder.Start(szFile, nType) ? 1 : 0;
}

int32_t Engine::stopRecord()
{
    return m_recorder.Stop() ? 1 : 0;
}

void Engine::RecordFrame(const MediaFrame& f, int32_t nWidth, int32_t nHeight)
{
    if (!f.stream.empty()) m_recorder.WriteRaw(f.stream.data(), f.stream.size());
    if (f.IsVideo()) {
        if (m_recorder.AviActive()) {
            if (f.IsKey() && (nWidth <= 0 || nHeight <= 0)) {
                // The stream does not state its picture size: the key frame tells it when decoded.
                VideoDecoder probe;
                std::vector<PicturePtr> pics;
                probe.Decode(f, pics);
                probe.Drain(pics);
                if (!pics.empty()) {
                    nWidth = pics[0]->width;
                    nHeight = pics[0]->height;
                }
            }
            m_recorder.WriteVideo(f, nWidth, nHeight);
        }
    } else if (f.nType == ZSP_FRAME_AUDIO && m_recorder.AviActive()) {
        m_recorder.WriteAudio(f);
    }
}

}  // namespace lumo
