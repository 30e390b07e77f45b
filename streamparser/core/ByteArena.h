// Bytes a parser produces itself (decrypted payloads, copied private blocks) for the records of
// one input. Pointers from Alloc stay valid until Reset; after the first inputs one chunk holds
// a whole input's worth, so steady state allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zentro::StreamParser {

class CByteArena {
public:
    // n bytes, or null when memory is short.
    uint8_t* Alloc(size_t n);
    // Forgets every allocation; keeps one chunk large enough for all of them.
    void Reset();

private:
    struct SChunk {
        std::unique_ptr<uint8_t[]> pData;
        size_t nCapacity = 0;
        size_t nUsed = 0;
    };
    std::vector<SChunk> m_chunks;
};

}  // namespace Zentro::StreamParser
