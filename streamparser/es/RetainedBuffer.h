// A growable byte buffer addressed by stream offset, whose bytes stay in place until Release:
// when it must grow, only the live tail moves to new storage and the old storage is kept, so
// frame records handed out since the last Release keep pointing at valid bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zentro::StreamParser {

class CRetainedBuffer {
public:
    uint64_t Begin() const { return m_nBase; }  // stream offset of the first byte held
    uint64_t End() const { return m_nBase + m_buf.size(); }
    const uint8_t* At(uint64_t offset) const { return m_buf.data() + (offset - m_nBase); }

    // Appends n bytes. Bytes before keepFrom are not moved if storage must grow, and are no
    // longer reachable through At afterwards.
    void Append(const uint8_t* p, size_t n, uint64_t keepFrom);
    // Drops the bytes before keepFrom and every storage outgrown since the last Release.
    void Release(uint64_t keepFrom);

private:
    std::vector<uint8_t> m_buf;
    uint64_t m_nBase = 0;
    std::vector<std::vector<uint8_t>> m_retired;
};

}  // namespace Zentro::StreamParser
