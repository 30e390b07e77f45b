// Helpers of the container tests: parse a stream cut many ways, compare with ffprobe, build
// camera-style program streams around elementary streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "es/tests/FfmpegTool.h"
#include "support/ParserHarness.h"

namespace Zentro::StreamParser::Check {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Zentro::StreamParser::Test::TakenFrame>;

// The access units of an elementary stream, as the splitter cuts them.
std::vector<Bytes> SplitEs(const Bytes& es, uint32_t encodeType);

// A program stream as cameras write it: pack header and stream map (video stream type
// `streamType`, id 0xE0) then per frame a pack header and PES packets of at most 4000 payload
// bytes, PTS 3600 * frame number on the first. With `vendor` the stream begins with the 40-byte
// vendor header and a 40-byte "4HKH" block precedes frame `embedAt` (when > 0). audioAfter[i]:
// A-law chunks (id 0xC0, stream type 0x90), each in a pack of its own, after frame i.
Bytes MuxCameraPs(const std::vector<Bytes>& aus, uint8_t streamType, bool vendor, size_t embedAt,
                  const std::vector<std::vector<Bytes>>& audioAfter = {});

// Parses in pieces of 1 (small streams only), 17, 188, 512 and 65536 bytes and whole; expects
// the same records every time and returns them.
Frames ParseAllChunkings(const Bytes& stream, uint32_t streamType);

// Records' stream data, joined, are the stream's bytes from its start, in order, once.
void ExpectStreamDataPartition(const Frames& frames, const Bytes& stream);

// What a consumer that keeps every record's stream data ends up with: the stream data in order
// and the parser's "bytes_skipped" after the flush.
struct Accounted {
    std::vector<Bytes> streamData;
    uint64_t nSkipped = 0;
    size_t nRecords = 0;
};

// Feeds the stream in blocks of nChunk bytes (each in memory of its own) to a parser of the
// type (0: recognise), copying the stream data after every input; "bytes_skipped" must answer
// after every input and never fall.
Accounted ParseAccounted(const Bytes& stream, size_t nChunk, uint32_t streamType);

// The byte account holds: the stream data, record by record, are runs of the input in order;
// the bytes between and after them are as many as "bytes_skipped" says, and with the stream data
// they make up the whole input.
void ExpectByteAccount(const Bytes& stream, const Accounted& got);

// The video PES payloads inside a record's stream data (whole packets of a program or transport
// stream).
Bytes VideoPayloadIn(const Bytes& streamData, uint32_t streamType);

// Every video record's stream data hold exactly its frame's PES packets (streams with one frame
// per PES): its elementary frame is not carried by another record.
void ExpectVideoRecordsCarryTheirPes(const Frames& frames, uint32_t streamType);

// Frame counts, key flags, time stamps and audio per ffprobe; video frame data joined == es.
void ExpectMatchesFfprobe(const std::string& name, const Bytes& stream, uint32_t streamType, const Bytes& es,
                          uint32_t width, uint32_t height);

}  // namespace Zentro::StreamParser::Check
