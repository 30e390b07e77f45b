// Start-code scanning of Annex-B style byte streams (H.264, H.265, MPEG-4 visual and the
// MPEG-2 systems layers share the 00 00 01 prefix) and removal of emulation prevention bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

// Offset of the first 00 00 01 prefix at or after `from` in data[0..size), or `size` when none
// lies wholly inside. The scan tests 32 positions at a time (16 without AVX2).
size_t FindStartCode(const uint8_t* data, size_t size, size_t from = 0);

// Copies n bytes from src to dst and returns the offset of the first 00 00 01 prefix wholly
// inside src (as FindStartCode(src, n) does), or n: the bytes are scanned as they pass through
// the registers on their way to dst, so that payload bytes are read once.
size_t CopyAndFindStartCode(uint8_t* dst, const uint8_t* src, size_t n);

// Copies the payload of a NAL unit without its emulation prevention bytes (the 03 of each
// 00 00 03 sequence) into dst, stopping after `cap` output bytes. Returns the bytes written.
// Parameter sets and slice headers are read from such a bounded copy, never from the stream.
size_t UnescapeRbsp(const uint8_t* src, size_t size, uint8_t* dst, size_t cap);

}  // namespace Zentro::StreamParser
