#include "record/ConverterRecord.h"

#include <utility>

#include "core/ExtLog.h"
#include "VortaConverter.h"

void CConverterRecording::Feed(const uint8_t* pData, uint32_t nLen, bool bParsed)
{
    if (m_hConverter == 0 || nLen == 0) return;
    const int ret = bParsed ? VCONV_InputData(m_hConverter, pData, nLen) : VCONV_INPUT_REFUSED;
    if (ret == VCONV_INPUT_OK) return;
    // A block whose sound the container cannot carry was written without it: the converter counts
    // the sound frames, the block counts as one that lost data.
    const bool bSound = ret == VCONV_INPUT_SOUND_LOST;
    if (!bSound) m_nLostBytes += nLen;
    // A refusing converter refuses every later block as well: one line for the recording, the
    // rest is counted and told by the stop.
    if (m_nLostBlocks++ == 0) {
        OBJ_LOG("FeedConverterRecord", kLogFailure,
                "[VORTA_EXT]converter recording nSeq=%u loses the stream%s from here (%s, converter error %d); later "
                "blocks it loses are counted",
                m_nSeq, bSound ? "'s sound" : "",
                bSound    ? "its container cannot carry the sound"
                : bParsed ? "the converter refuses it"
                          : "the stream parser refused the block",
                VCONV_GetError(m_hConverter));
    }
}

bool CConverterRecording::Finish()
{
    const int64_t h = std::exchange(m_hConverter, 0);
    if (h == 0) return false;
    VCONV_Stop(h);
    // The end of the file writes what the converter still holds: a failure there is a loss too,
    // and so is sound left out of it.
    const int err = VCONV_GetError(h);
    uint64_t nSoundLost = 0;
    VCONV_GetSoundLost(h, &nSoundLost);
    VCONV_Destroy(h);
    const bool bLost = m_nLostBlocks > 0 || err != VCONV_OK || nSoundLost > 0;
    if (bLost) {
        OBJ_LOG("FinishConverterRecord", kLogFailure,
                "[VORTA_EXT]converter recording nSeq=%u is incomplete: %llu bytes of the stream lost in %llu blocks, "
                "%llu sound frames left out, converter error %d",
                m_nSeq, static_cast<unsigned long long>(m_nLostBytes), static_cast<unsigned long long>(m_nLostBlocks),
                static_cast<unsigned long long>(nSoundLost), err);
    }
    return bLost;
}

std::unique_ptr<CConverterRecording> TakeConverterRecord(PlayInfo& info)
{
    // Only this family fills the slot, always with a CConverterRecording.
    return std::unique_ptr<CConverterRecording>(static_cast<CConverterRecording*>(info.pRecording.release()));
}

namespace {

class CConverterRecordingSink : public IPlaySink {
public:
    void OnBlock(PlayContext& ctx, const MediaBlock& block, bool bParsed) override
    {
        if (ctx.info.pRecording != nullptr)
            static_cast<CConverterRecording&>(*ctx.info.pRecording).Feed(block.pData, block.nLen, bParsed);
    }
};

}  // namespace

IPlaySink& ConverterRecordingSink()
{
    static CConverterRecordingSink sink;
    return sink;
}
