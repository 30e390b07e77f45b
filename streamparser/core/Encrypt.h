// Decryption of encrypted frame payloads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

class IEncrypt {
public:
    virtual ~IEncrypt() = default;
    // Returns 0, or ZSP_ERR_REJECTED for a kind or length it cannot use (the old key stays).
    virtual int SetKey(int nKind, const uint8_t* pKey, uint32_t nLen) = 0;
    virtual bool HasKey() const = 0;
    // Decrypts n bytes from pIn to pOut (the same length). False when no key is set or the
    // cipher failed.
    virtual bool Decrypt(const uint8_t* pIn, uint8_t* pOut, size_t n) = 0;
};

}  // namespace Zentro::StreamParser
