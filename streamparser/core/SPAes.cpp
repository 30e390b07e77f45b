/*
 * Decrypts payloads through an OpenSSL context that SetKey builds and Decrypt reuses from call to
 * call. Until a SetKey succeeds, Decrypt returns false. ECB chains nothing between blocks, so one
 * call does not depend on another.
 */
#include "SPAes.h"

#include "ZStreamParser.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Zentro::StreamParser {

CSPAes::~CSPAes()
{
    EVP_CIPHER_CTX_free(m_pCtx);
}

int CSPAes::SetKey(int nKind, const uint8_t* pKey, uint32_t nLen)
{
    if (nKind != ZSP_KEY_AES || !pKey) return ZSP_ERR_REJECTED;
    const EVP_CIPHER* pCipher = nLen == 16   ? EVP_aes_128_ecb()
                                : nLen == 24 ? EVP_aes_192_ecb()
                                : nLen == 32 ? EVP_aes_256_ecb()
                                             : nullptr;
    if (!pCipher) return ZSP_ERR_REJECTED;
    EVP_CIPHER_CTX* pCtx = EVP_CIPHER_CTX_new();
    if (!pCtx) return ZSP_ERR_NO_DATA;
    // With padding on, EVP_DecryptUpdate would hold back the last block and the nOut check in
    // Decrypt would fail.
    if (EVP_DecryptInit_ex(pCtx, pCipher, nullptr, pKey, nullptr) != 1 || EVP_CIPHER_CTX_set_padding(pCtx, 0) != 1) {
        EVP_CIPHER_CTX_free(pCtx);
        return ZSP_ERR_REJECTED;
    }
    // The old context goes only once the new one is ready, so a rejected key leaves the earlier
    // key working.
    EVP_CIPHER_CTX_free(m_pCtx);
    m_pCtx = pCtx;
    return ZSP_OK;
}

bool CSPAes::Decrypt(const uint8_t* pIn, uint8_t* pOut, size_t n)
{
    if (!m_pCtx) return false;
    // Rounds down to whole blocks: 37 bytes give 32 to decrypt and a tail of 5.
    const size_t nWhole = n & ~size_t(15);
    size_t nDone = 0;
    while (nDone < nWhole) {
        // EVP takes int lengths; a payload is at most 16 MiB, but stay exact for any size.
        const int nChunk = int(std::min<size_t>(nWhole - nDone, size_t(INT_MAX) & ~size_t(15)));
        int nOut = 0;
        if (EVP_DecryptUpdate(m_pCtx, pOut + nDone, &nOut, pIn + nDone, nChunk) != 1 || nOut != nChunk) return false;
        nDone += size_t(nChunk);
    }
    if (n > nWhole) std::memmove(pOut + nWhole, pIn + nWhole, n - nWhole);
    return true;
}

}  // namespace Zentro::StreamParser
