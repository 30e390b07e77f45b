// The group of pictures a stream is in: the bytes it received since its latest key picture, the
// bytes the stream parser has not made into frames yet included. A converter recording started now
// is given these first, so that its file begins with that key picture instead of the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZSP_FRAME;

class CGopKeeper {
public:
    // At most this many bytes are kept: a longer group of pictures is let go, and a recording
    // started in it begins at the next key picture.
    static constexpr size_t kMaxBytes = 0x400000;

    // A block given to the stream parser; bParsed false when the parser refused it (what is kept
    // then no longer continues into the next block and is let go).
    void OnInput(const uint8_t* pData, uint32_t nLen, bool bParsed);
    // A frame record the parser made of the input, in order.
    void OnFrame(const ZSP_FRAME& frame);
    // The bytes kept, from the latest key picture (before the first one: from the stream's start,
    // or from where the bound let go) to the end of the input; for the RTSP packaging behind its
    // description record.
    const uint8_t* Data() const { return m_buf.data(); }
    size_t Size() const { return m_buf.size(); }
    // The bytes kept begin with a key picture.
    bool StartsAtKeyPicture() const { return m_bKey; }

private:
    // Where the frame's stream data lie in the bytes kept (they follow the frames before it,
    // unless the parser skipped bytes between them); npos SIZE_MAX when they are not kept.
    size_t Locate(const uint8_t* pStream, uint32_t nLen) const;

    std::vector<uint8_t> m_buf;
    size_t m_nFramed = 0;  // m_buf[0, m_nFramed) are in frame records, the rest waits for its frame
    bool m_bKey = false;
};
