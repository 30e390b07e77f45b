// Start-code scanning of Annex-B style byte streams (H.264, H.265, MPEG-4 visual and the
// MPEG-2 systems layers share the 00 00 01 prefix) and removal of emulation prevention bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

// Offset of the first 00 00 01 prefix at or after `from` in data[0..size), or `size` when none
// lies wholly inside. The scan tests sixteen positions at a time.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from = 0);

// Copies the payload of a NAL unit without its emulation prevention bytes (the 03 of each
// 00 00 03 sequence) into dst, stopping after `cap` output bytes. Returns the bytes written.
// Parameter sets and slice headers are read from such a bounded copy, never from the stream.
size_t UnescapeRbsp(const uint8_t* src, size_t size, uint8_t* dst, size_t cap);

}  // namespace Zentro::StreamParser
