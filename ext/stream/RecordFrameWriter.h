// The frame write rules shared by downloads and record-by-camera files: which bytes of a parsed
// frame go out, under which data kind and vendor name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>

#include "ZStreamParser.h"

// Receives the pieces of a frame write in order.
class IFramePieceSink {
public:
    virtual ~IFramePieceSink() = default;
    // nKind 0 = the stream header, 1 = frame data. bBlockCopy: the piece is the whole received block,
    // handed out as the header of an own-format, h3c or TS stream; its bytes come again in the frames
    // that follow, so a file or converter must not take it a second time.
    virtual void Put(int32_t nKind, const uint8_t* pData, uint32_t nLen, const char* szVendor, bool bBlockCopy) = 0;
    // Bytes of pieces the output refused (failed writes) since the last call.
    uint64_t TakeUnwritten() { return std::exchange(m_nUnwritten, 0); }

protected:
    // Writes a piece into the file; false (the bytes not written counted) when the file refused it.
    bool WriteToFile(FILE* pFile, const uint8_t* pData, uint32_t nLen)
    {
        const size_t n = std::fwrite(pData, 1, nLen, pFile);
        m_nUnwritten += nLen - n;
        return n == nLen;
    }
    // Counts bytes another output refused.
    void CountRefused(uint32_t nLen) { m_nUnwritten += nLen; }

private:
    uint64_t m_nUnwritten = 0;
};

// One parsed frame. nProviderKind (a ProviderType, FileProviderTypeOfVendor) is 0 until the stream's first frame fixes
// it; a hikvision stream whose first block is 40 bytes or shorter keeps waiting for its header. True when the frame's
// data went out (vendor headers removed on purpose included); false when the frame is not written (no frame type, no
// data, or the stream's header not known yet).
bool WriteFramePieces(uint32_t& nProviderKind, const ZSP_FRAME& frame, const uint8_t* pBlock, uint32_t nBlockLen,
                      IFramePieceSink& sink);
