// The analyzer's input buffer: a reference to the caller's block plus a carry area for the bytes
// the parser left unread at the end of the previous block.
//
// Parsers see one contiguous window (Data/Size): the carried bytes while any are unread, then the
// block itself. When a frame starts in the carry area and ends in the block, Ensure pulls just the
// missing bytes from the block behind the carried ones; nothing else of the block is copied. Once
// the parser is back past the pulled bytes the window returns to the block.
//
// Every byte a window has shown stays in place until the next Feed, so frame records may point
// into the block or the carry area until the next input: the carry area keeps two storages (the
// rest of a block is kept in the one not in use), and storage outgrown while parsing is retired,
// not freed, until the next Feed. A record may point only at bytes the parser has consumed: the
// rest of a carry nothing was consumed from grows in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zentro::StreamParser {

class CInputBuffer {
public:
    static constexpr size_t kInitialCapacity = 16384;

    enum class EEnsure { kOk, kShort, kNoMemory };

    // Allocates both carry storages at their starting size. False when memory is short.
    bool Init();

    // Takes a new block (read only; referenced, not copied). The rest of the previous block must
    // have been kept with KeepRest.
    void Feed(const uint8_t* pData, size_t nLen);

    const uint8_t* Data() const;
    size_t Size() const;   // bytes of the contiguous window
    size_t Total() const;  // all unread bytes, window and the block behind it

    // Makes the first n unread bytes contiguous in the window. kShort: fewer than n unread bytes
    // (nothing is moved then); kNoMemory: the carry area could not grow.
    EEnsure Ensure(size_t n);
    void Consume(size_t n);

    // Copies the unread bytes into the carry area so that the block may go away. False when the
    // carry area cannot hold them (they are dropped then).
    bool KeepRest();
    // Drops every unread byte.
    void Clear();
    // Drops every unread byte except the last n.
    void KeepLast(size_t n);

    // The carry growth rule: below 256001 bytes the capacity doubles, above it grows by 65536,
    // until the need fits.
    static size_t GrowCapacity(size_t nCapacity, size_t nNeed);
    size_t CarryCapacity() const { return m_area[m_nCur].nCapacity; }

private:
    struct SArea {
        std::unique_ptr<uint8_t[]> pData;
        size_t nCapacity = 0;
    };

    size_t CarryUnread() const { return m_nCarryLen - m_nCarryPos; }
    size_t BlockUnread() const { return m_nBlockLen - m_nBlockPos; }
    static bool Allocate(SArea& area, size_t nCapacity);

    SArea m_area[2];
    int m_nCur = 0;
    size_t m_nCarryPos = 0;
    size_t m_nCarryLen = 0;
    size_t m_nPulled = 0;  // bytes at the end of the carry that were pulled from the block
    const uint8_t* m_pBlock = nullptr;
    size_t m_nBlockLen = 0;
    size_t m_nBlockPos = 0;
    std::vector<std::unique_ptr<uint8_t[]>> m_retired;
};

}  // namespace Zentro::StreamParser
