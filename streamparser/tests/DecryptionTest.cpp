// Encrypted VOVU payloads (stream type 13): AES-ECB over whole 16-byte blocks, decrypted into
// the parser's own buffer.
#include "ZStreamParser.h"
#include "support/ParserHarness.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

using namespace Zentro::StreamParser::Test;

namespace {

// Checks that encrypted payloads are decrypted when a key is set and passed through when none is.
// The helper here builds the cipher text with OpenSSL, so the parser is compared with an
// independent AES. Each test wraps cipher text in a VOVU frame, feeds it and compares the record's
// bytes with what went in. The key has to be set before the input call, since frames are parsed
// during that call.
Bytes EncryptWholeBlocks(const Bytes& plain, const Bytes& key)
{
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Starting from a copy of the plain bytes leaves the tail behind the last whole block
    // unencrypted: 40 bytes give nWhole = 32, and the last 8 stay plain.
    Bytes out = plain;
    const int nWhole = int(plain.size() / 16 * 16);
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), nWhole);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace

TEST(Decryption, PayloadsComeOutDecryptedAndTheCallersBlockStaysAsItWas)
{
    Bytes plain(40);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 3);
    for (const Bytes& key : {Bytes(16, 0x11), Bytes(24, 0x22), Bytes(32, 0x33)}) {
        SCOPED_TRACE(key.size());
        const Bytes cipher = EncryptWholeBlocks(plain, key);
        ASSERT_NE(cipher, plain);
        ASSERT_TRUE(std::equal(plain.begin() + 32, plain.end(), cipher.begin() + 32));  // partial block stays
        // A check over the plain payload that the cipher text would fail: encrypted frames skip it.
        const Bytes ext = Concat({ExtCodec(8, 25), ExtCheck(PayloadCrc(plain) ^ 1, 2)});
        const Bytes frame = WriteVovu({.nKind = 0xFD, .nSeq = 1, .ext = ext, .payload = cipher});
        // Kept to prove after parsing that decryption did not write into the caller's block.
        const Bytes original = frame;

        const int h = ZSP_CreateParserEx(0, ZSP_STREAM_VOVU_ENCRYPTED);
        ASSERT_EQ(ZSP_SetDecryptKey(h, ZSP_KEY_AES, key.data(), uint32_t(key.size())), ZSP_OK);
        ASSERT_EQ(ZSP_InputData(h, frame.data(), uint32_t(frame.size())), ZSP_OK);
        const auto frames = TakeAll(h);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].rec.nStreamType, uint32_t(ZSP_STREAM_VOVU_ENCRYPTED));
        EXPECT_EQ(frames[0].rec.nEncryptState, uint32_t(ZSP_ENCRYPT_DECRYPTED));
        EXPECT_EQ(frames[0].frameData, plain);
        // The packaged frame is given decrypted as well, header and trailer unchanged.
        EXPECT_EQ(frames[0].streamData, Concat({Bytes(frame.begin(), frame.begin() + 24 + long(ext.size())), plain,
                                                Bytes(frame.end() - 8, frame.end())}));
        EXPECT_EQ(frame, original);
        ZSP_DestroyParser(h);
    }
}

// The check value 12345 is not computed from the payload, yet the frame must still come out: an
// encrypted frame is not dropped over its payload check, even when no key was set.
TEST(Decryption, WithoutAKeyThePayloadIsGivenAsItArrived)
{
    const Bytes cipher(32, 0xA5);
    const Bytes frame = WriteVovu({.nKind = 0xFD, .nSeq = 1, .ext = ExtCheck(12345, 2), .payload = cipher});
    const auto frames = ParseInChunks(frame, 10, ZSP_STREAM_VOVU_ENCRYPTED);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rec.nEncryptState, uint32_t(ZSP_ENCRYPT_NO_KEY));
    EXPECT_EQ(frames[0].frameData, cipher);
    EXPECT_EQ(frames[0].streamData, frame);
}
