// PES packet headers (MPEG-2 and MPEG-1 forms) and the mapping of MPEG-2 systems stream types
// to encode types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ByteReader.h"

namespace Zentro::StreamParser {

// The 00 00 01 that begins every PES packet and pack, before its stream id or code.
constexpr uint32_t kPacketStartCodePrefix = 0x000001;
// start code prefix (24), stream id (8), PES packet length (16)
constexpr size_t kPesPrefixSize = 6;

struct PesHeader {
    uint8_t nStreamId = 0;
    size_t nPacketLength = 0;  // bytes after the 6-byte prefix; 0 = unbounded (TS video)
    size_t nHeaderLength = 0;  // bytes from the packet start to the payload
    bool bHasPts = false;
    uint64_t nPts = 0;  // 33 bits, 90 kHz
};

// Stream ids whose packets carry no PES header extension: the payload follows the length.
bool PesHasNoHeader(uint8_t streamId);

// Reads the header of the PES packet at p (n bytes readable, starting at 00 00 01 id).
// False when the header is malformed or not wholly within n bytes.
bool ParsePesHeader(const uint8_t* p, size_t n, PesHeader& out);

// Encode type for an MPEG-2 systems stream type; 0 for one the library does not know.
uint32_t EncodeTypeForStreamType(uint32_t streamType);

// Encode type of a transport stream's private PES data (stream type 0x06, or a user-private type)
// by the descriptors of its elementary stream entry; 0 when they name no codec the library knows.
uint32_t EncodeTypeOfPrivateData(CByteReader descriptors);

// Milliseconds of a 90 kHz time stamp, as the frame record keeps them.
inline uint32_t PtsToMs(uint64_t pts)
{
    return static_cast<uint32_t>(pts / 90);
}

}  // namespace Zentro::StreamParser
