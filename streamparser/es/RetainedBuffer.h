// A growable byte buffer addressed by stream offset, whose bytes stay in place until Release:
// when it must grow, only the live tail moves to new storage and the old storage is kept, so
// frame records handed out since the last Release keep pointing at valid bytes. Dead bytes are
// reclaimed only when room runs out, so a Release moves nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zentro::StreamParser {

class CRetainedBuffer {
public:
    uint64_t Begin() const { return m_nBase; }  // stream offset of the first byte held
    uint64_t End() const { return m_nBase + m_nSize; }
    const uint8_t* At(uint64_t offset) const { return m_pData.get() + (offset - m_nBase); }

    // Appends n bytes. Bytes before keepFrom are not moved if storage must grow, and are no
    // longer reachable through At afterwards.
    void Append(const uint8_t* p, size_t n, uint64_t keepFrom);
    // Room for n more bytes, for a caller that writes them itself (copying while it scans);
    // they join the buffer with Commit(n). Same rule for keepFrom as Append.
    uint8_t* Reserve(size_t n, uint64_t keepFrom)
    {
        return m_nSize + n <= m_nCapacity ? m_pData.get() + m_nSize : Grow(n, keepFrom);
    }
    void Commit(size_t n) { m_nSize += n; }
    // Takes back the bytes from `end` on (none of which a record may point at).
    void Truncate(uint64_t end) { m_nSize = static_cast<size_t>(end - m_nBase); }
    // Bytes before keepFrom are no longer referenced: storage outgrown since the last Release is
    // freed, and those bytes may be overwritten when the buffer next runs out of room.
    void Release(uint64_t keepFrom);

private:
    uint8_t* Grow(size_t n, uint64_t keepFrom);

    // Storage is not zero-filled: every byte is written before it is committed.
    std::unique_ptr<uint8_t[]> m_pData;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
    uint64_t m_nBase = 0;
    uint64_t m_nFreeBefore = 0;  // offset up to which no record points into the storage
    std::vector<std::unique_ptr<uint8_t[]>> m_retired;
};

}  // namespace Zentro::StreamParser
