// Converter recording of a live stream's received data: every block goes whole into the stream's
// converter; what the converter refuses (a codec its container cannot carry, a failed write) or
// never gets is counted as lost, logged once, and reported when the recording is finished.
#pragma once

#include <cstdint>

struct PlayInfo;

// Gives a received block to the stream's converter recording, if one runs; bParsed: the stream
// parser took the block (a block it refused does not reach the converter and is lost for the file).
void FeedConverterRecord(PlayInfo& info, const uint8_t* pData, uint32_t nLen, bool bParsed);

// A converter recording taken out of its stream (under the play registry lock), finished outside it.
struct ConverterRecordEnd {
    int64_t hConverter = 0;
    uint64_t nLostBytes = 0;
    uint64_t nLostBlocks = 0;
    uint32_t nSeq = 0;
};
// Takes the recording out of the stream's record (hConverter 0 when none runs).
ConverterRecordEnd TakeConverterRecord(PlayInfo& info);
// Finishes the file; true when the recording lost data (counted, or the end of the file failed),
// which it logs as a failure with the totals.
bool FinishConverterRecord(const ConverterRecordEnd& end);
