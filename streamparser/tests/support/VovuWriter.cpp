#include "VovuWriter.h"

#include <zlib.h>

#include <cstring>

namespace Zentro::StreamParser::Test {

namespace {
void PutLE(Bytes& b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Byte by byte: gcc 12 at -O3 warns falsely on range inserts of empty vectors.
void Append(Bytes& b, const Bytes& more)
{
    for (uint8_t c : more) b.push_back(c);
}
}  // namespace

Bytes WriteVovu(const VovuFrame& f)
{
    Bytes b = {'V', 'O', 'V', 'U', f.nKind, f.nSubKind, 0, 0};
    const uint32_t nLen = uint32_t(24 + f.ext.size() + f.payload.size() + 8);
    PutLE(b, f.nSeq, 4);
    PutLE(b, nLen, 4);
    PutLE(b, f.nDateTime, 4);
    PutLE(b, f.nTimeStamp, 2);
    b.push_back(uint8_t(f.ext.size()));
    uint8_t nSum = 0;
    for (uint8_t c : b) nSum = uint8_t(nSum + c);
    b.push_back(nSum);
    Append(b, f.ext);
    Append(b, f.payload);
    b.insert(b.end(), {'v', 'o', 'v', 'u'});
    PutLE(b, nLen, 4);
    return b;
}

Bytes ExtSize8(uint8_t nScan, uint8_t nW8, uint8_t nH8)
{
    return {0x80, nScan, nW8, nH8};
}
Bytes ExtCodec(uint8_t nCodec, uint8_t nRate)
{
    return {0x81, 0, nCodec, nRate};
}
Bytes ExtSize(uint8_t nScan, uint16_t nWidth, uint16_t nHeight)
{
    Bytes b = {0x82, nScan, 0, 0};
    PutLE(b, nWidth, 2);
    PutLE(b, nHeight, 2);
    return b;
}
Bytes ExtAudio(uint8_t nChannels, uint8_t nCodec, uint8_t nRateCode)
{
    return {0x83, nChannels, nCodec, nRateCode};
}
Bytes ExtCheck(uint32_t nValue, uint8_t nKind)
{
    Bytes b = {0x88};
    PutLE(b, nValue, 4);
    b.insert(b.end(), {0, 0, nKind});
    return b;
}
Bytes ExtPrivate(uint8_t nTag, const Bytes& data)
{
    Bytes b = {nTag, 0};
    PutLE(b, data.size(), 2);
    Append(b, data);
    return b;
}

uint32_t PayloadSum32(const Bytes& payload)
{
    uint32_t nSum = 0;
    for (size_t i = 0; i < payload.size(); ++i) nSum += uint32_t(payload[i]) << (8 * (i % 4));
    return nSum;
}
uint32_t PayloadXor(const Bytes& payload)
{
    uint8_t x = 0;
    for (uint8_t c : payload) x ^= c;
    return x;
}
uint32_t PayloadCrc(const Bytes& payload)
{
    return uint32_t(crc32(0, payload.data(), uInt(payload.size())));
}

Bytes PicturePayload(const char* szKind, const Bytes& picture)
{
    Bytes body = picture;
    body.insert(body.end(), {'v', 'o', 'v', 'u'});
    Bytes b(szKind, szKind + 4);
    PutLE(b, body.size(), 4);
    PutLE(b, PayloadCrc(body), 4);
    Append(b, body);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts) Append(b, p);
    return b;
}

}  // namespace Zentro::StreamParser::Test
