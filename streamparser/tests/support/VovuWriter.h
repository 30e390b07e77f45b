// Builds VOVU frames byte by byte for tests: header, extension fields, payload, trailer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Zentro::StreamParser::Test {

using Bytes = std::vector<uint8_t>;

struct VovuFrame {
    uint8_t nKind = 0xFD;  // header byte 4
    uint8_t nSubKind = 0;  // header byte 5
    uint32_t nSeq = 0;
    uint32_t nDateTime = 0;  // packed
    uint16_t nTimeStamp = 0;
    Bytes ext;  // extension fields as they stand
    Bytes payload;
};

// The frame's bytes with a correct header check and trailer.
Bytes WriteVovu(const VovuFrame& f);

// Extension field helpers.
Bytes ExtSize8(uint8_t nScan, uint8_t nW8, uint8_t nH8);               // 0x80
Bytes ExtCodec(uint8_t nCodec, uint8_t nRate);                         // 0x81
Bytes ExtSize(uint8_t nScan, uint16_t nWidth, uint16_t nHeight);       // 0x82
Bytes ExtAudio(uint8_t nChannels, uint8_t nCodec, uint8_t nRateCode);  // 0x83
Bytes ExtCheck(uint32_t nValue, uint8_t nKind);                        // 0x88
Bytes ExtPrivate(uint8_t nTag, const Bytes& data);                     // 0x9C, 0xB0

// Payload check values as a sender computes them.
uint32_t PayloadSum32(const Bytes& payload);
uint32_t PayloadXor(const Bytes& payload);
uint32_t PayloadCrc(const Bytes& payload);

// A picture payload: 12-byte sub-header, then the picture bytes, which end with "vovu".
Bytes PicturePayload(const char* szKind, const Bytes& picture);

Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace Zentro::StreamParser::Test
