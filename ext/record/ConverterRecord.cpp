#include "record/ConverterRecord.h"

#include "core/ExtLog.h"
#include "core/PlayInfo.h"
#include "VortaConverter.h"

void FeedConverterRecord(PlayInfo& info, const uint8_t* pData, uint32_t nLen, bool bParsed)
{
    if (info.hConverter == 0 || nLen == 0) return;
    const int ret = bParsed ? VCONV_InputData(info.hConverter, pData, nLen) : VCONV_INPUT_REFUSED;
    if (ret == VCONV_INPUT_OK) return;
    // A block whose sound the container cannot carry was written without it: the converter counts
    // the sound frames, the block counts as one that lost data.
    const bool bSound = ret == VCONV_INPUT_SOUND_LOST;
    if (!bSound) info.nRecordLostBytes += nLen;
    // A refusing converter refuses every later block as well: one line for the recording, the
    // rest is counted and told by the stop.
    if (info.nRecordLostBlocks++ == 0) {
        OBJ_LOG("FeedConverterRecord", kLogFailure,
                "[VORTA_EXT]converter recording nSeq=%u loses the stream%s from here (%s, converter error %d); later "
                "blocks it loses are counted",
                info.nSeq, bSound ? "'s sound" : "",
                bSound    ? "its container cannot carry the sound"
                : bParsed ? "the converter refuses it"
                          : "the stream parser refused the block",
                VCONV_GetError(info.hConverter));
    }
}

ConverterRecordEnd TakeConverterRecord(PlayInfo& info)
{
    ConverterRecordEnd end{info.hConverter, info.nRecordLostBytes, info.nRecordLostBlocks, info.nSeq};
    info.hConverter = 0;
    info.nRecordLostBytes = 0;
    info.nRecordLostBlocks = 0;
    return end;
}

bool FinishConverterRecord(const ConverterRecordEnd& end)
{
    if (end.hConverter == 0) return false;
    VCONV_Stop(end.hConverter);
    // The end of the file writes what the converter still holds: a failure there is a loss too,
    // and so is sound left out of it.
    const int err = VCONV_GetError(end.hConverter);
    uint64_t nSoundLost = 0;
    VCONV_GetSoundLost(end.hConverter, &nSoundLost);
    VCONV_Destroy(end.hConverter);
    const bool bLost = end.nLostBlocks > 0 || err != VCONV_OK || nSoundLost > 0;
    if (bLost) {
        OBJ_LOG("FinishConverterRecord", kLogFailure,
                "[VORTA_EXT]converter recording nSeq=%u is incomplete: %llu bytes of the stream lost in %llu blocks, "
                "%llu sound frames left out, converter error %d",
                end.nSeq, static_cast<unsigned long long>(end.nLostBytes),
                static_cast<unsigned long long>(end.nLostBlocks), static_cast<unsigned long long>(nSoundLost), err);
    }
    return bLost;
}
