// A stream parser owned by one record: created on the record's first block, destroyed with it.
#pragma once

#include <utility>

#include "stream/Packaging.h"
#include "ZStreamParser.h"

class CParserHandle {
public:
    CParserHandle() = default;
    CParserHandle(const CParserHandle&) = delete;
    CParserHandle& operator=(const CParserHandle&) = delete;
    ~CParserHandle() { Reset(); }

    // Creates the parser (input buffer kParserBufSize) unless it exists; false when the parser
    // library refused one.
    bool Ensure()
    {
        if (m_h > 0) return true;
        const int h = ZSP_CreateParser(kParserBufSize);
        if (h <= 0) return false;
        m_h = h;
        return true;
    }
    // The parser's handle, 0 while there is none.
    int Get() const { return m_h; }
    explicit operator bool() const { return m_h > 0; }
    void Reset()
    {
        if (m_h > 0) ZSP_DestroyParser(std::exchange(m_h, 0));
    }

private:
    int m_h = 0;
};
