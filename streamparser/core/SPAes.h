// AES decryption of payloads: key kind 1 with 16, 24 or 32 raw key bytes (AES-128/192/256),
// ECB mode over every whole 16-byte block; a last partial block is not encrypted by senders and
// is copied as it stands.
#pragma once

#include "Encrypt.h"

struct evp_cipher_ctx_st;

namespace Zentro::StreamParser {

class CSPAes final : public IEncrypt {
public:
    CSPAes() = default;
    ~CSPAes() override;
    CSPAes(const CSPAes&) = delete;
    CSPAes& operator=(const CSPAes&) = delete;

    int SetKey(int nKind, const uint8_t* pKey, uint32_t nLen) override;
    bool HasKey() const override { return m_pCtx != nullptr; }
    bool Decrypt(const uint8_t* pIn, uint8_t* pOut, size_t n) override;

private:
    evp_cipher_ctx_st* m_pCtx = nullptr;  // set up once per key: no allocation per frame
};

}  // namespace Zentro::StreamParser
