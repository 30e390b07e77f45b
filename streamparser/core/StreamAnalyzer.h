// One stream's analyzer: its input buffers, its format parser and the frames waiting to be taken.
// Not locked: one handle is fed by one thread at a time.
#pragma once

#include "FrameCallBack.h"
#include "GetError.h"
#include "InputBuffer.h"
#include "StreamParseBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zentro::StreamParser {

class CStreamAnalyzer final : public IGetError, private IFrameCallBack {
public:
    // nStreamType: a ZSP_STREAM_* code, 0 = recognise.
    CStreamAnalyzer(uint32_t nBufSize, uint32_t nStreamType);
    ~CStreamAnalyzer() override;

    // Allocates the input buffers and, for an explicit stream type, the format parser.
    // False when memory is short or the stream type has no parser.
    bool Init();

    int InputData(const uint8_t* pData, uint32_t nLen);
    int GetFrame(SFrameRecord* pFrame);
    int Flush();
    int SetParam(const char* szName, int64_t nValue);
    int GetParam(const char* szName, int64_t* pValue) const;
    int GetParamText(const char* szName, char* pBuf, uint32_t nSize) const;
    int SetDecryptKey(int nKind, const uint8_t* pKey, uint32_t nLen);
    int GetLastError() const override { return m_nLastError; }

    uint32_t BufferSize() const { return m_nBufSize; }

private:
    int OnFrame(const SFrameRecord& rec) override;
    // Recognises the format in the recognition buffer and creates the parser. 0 when created or
    // still undecided (m_pParser stays null then), else a ZSP_ERR_* code.
    int Recognise(bool bFinal);
    void InstallParser(std::unique_ptr<CStreamParseBase> pParser);
    int Store(int nResult) { return m_nLastError = nResult; }
    // Drops every unread byte of the main input but the last n, counting them as skipped.
    void DropInput(size_t nKeep = 0);

    const uint32_t m_nBufSize;
    const uint32_t m_nStreamType;
    bool m_bParserCreated = false;
    int m_nLastError = 0;
    // Input bytes dropped outside the format parser (before recognition, an unread rest that
    // could not be kept): part of "bytes_skipped".
    uint64_t m_nDropped = 0;
    CInputBuffer m_input;  // what the format parser consumes
    CInputBuffer m_recog;  // what recognition reads until the parser exists
    std::unique_ptr<CStreamParseBase> m_pParser;
    std::vector<SFrameRecord> m_frames;
    size_t m_nNextFrame = 0;
    // Settings given before recognition created the parser; handed to it when it is.
    std::vector<std::pair<std::string, int64_t>> m_keptParams;
    int m_nKeyKind = 0;
    std::vector<uint8_t> m_key;
};

}  // namespace Zentro::StreamParser
