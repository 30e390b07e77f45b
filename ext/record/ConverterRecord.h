// Converter recording of a live stream's received data: every block goes whole into the stream's
// converter; what the converter refuses (a codec its container cannot carry, a failed write) or
// never gets is counted as lost, logged once, and reported when the recording is finished.
#pragma once

#include <cstdint>
#include <memory>

#include "core/PlayInfo.h"
#include "stream/MediaDataPath.h"

// One converter recording, the record's part PlayInfo::pRecording: it finishes its file when it
// goes (a stream stopped while it records), so that a loss of it is logged in either case.
class CConverterRecording : public IRecordPart {
public:
    CConverterRecording(int64_t hConverter, uint32_t nSeq) : m_hConverter(hConverter), m_nSeq(nSeq) {}
    ~CConverterRecording() override { Finish(); }
    CConverterRecording(const CConverterRecording&) = delete;
    CConverterRecording& operator=(const CConverterRecording&) = delete;

    // Gives a received block to the converter; bParsed: the stream parser took the block (a block
    // it refused does not reach the converter and is lost for the file).
    void Feed(const uint8_t* pData, uint32_t nLen, bool bParsed);
    // Finishes the file (once); true when the recording lost data (counted, or the end of the file
    // failed), which it logs as a failure with the totals.
    bool Finish();

private:
    int64_t m_hConverter;
    uint32_t m_nSeq;
    uint64_t m_nLostBytes = 0;
    uint64_t m_nLostBlocks = 0;
};

// Takes the record's recording out (null when none runs), to be finished outside the registry lock:
// writing the container's end may take a while.
std::unique_ptr<CConverterRecording> TakeConverterRecord(PlayInfo& info);

// The sink that feeds each play record's converter recording with the blocks the parser saw
// (registered once with the media data path).
IPlaySink& ConverterRecordingSink();
