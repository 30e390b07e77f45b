// A format converter owned by one record: the container file it writes is finished and the
// converter destroyed when the record lets it go.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "VortaConverter.h"

class CConverterHandle {
public:
    CConverterHandle() = default;
    CConverterHandle(const CConverterHandle&) = delete;
    CConverterHandle& operator=(const CConverterHandle&) = delete;
    ~CConverterHandle() { Reset(); }

    // Creates the converter writing szFileName in nFormat; the converter library's result
    // (VCONV_OK or its error, nothing held then).
    int Create(uint32_t nFormat, const char* szFileName)
    {
        Reset();
        return VCONV_Create(nFormat, szFileName, static_cast<uint32_t>(std::strlen(szFileName)), &m_h);
    }
    explicit operator bool() const { return m_h != 0; }
    // False when the converter refused the input (a codec its container cannot carry, a failed write).
    bool Input(const uint8_t* pData, uint32_t nLen) const
    {
        return VCONV_InputData(m_h, pData, nLen) == VCONV_INPUT_OK;
    }
    // Writes what the converter holds and the container's end; VCONV_OK or the error that left the
    // file incomplete. Input after this is refused; the converter is still held.
    int Finish() const
    {
        VCONV_Stop(m_h);
        return VCONV_GetError(m_h);
    }
    void Reset()
    {
        if (m_h == 0) return;
        const int64_t h = std::exchange(m_h, 0);
        VCONV_Stop(h);
        VCONV_Destroy(h);
    }

private:
    int64_t m_h = 0;
};
