// SourceBuffer: the bytes fed to a player and not yet taken by its parser. It holds the blocks as they
// were fed (memory grows with what waits, nothing is reserved) and refuses a block that would make the
// bytes waiting exceed its size.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace lumo {

class SourceBuffer {
public:
    explicit SourceBuffer(size_t nCapacity = 0) : m_nCapacity(nCapacity) {}

    size_t Remain() const { return m_nRemain; }
    // Copies the block in; false (nothing kept) when it would exceed the capacity.
    bool Push(const uint8_t* pData, size_t nLen);
    // Takes the oldest block out; false when none waits.
    bool Pop(std::vector<uint8_t>& out);
    void Clear();

private:
    size_t m_nCapacity;
    size_t m_nRemain = 0;
    std::deque<std::vector<uint8_t>> m_blocks;
};

}  // namespace lumo
