// FrameBoundary: whether a block fed in real-time mode ends a frame. Program streams, transport
// streams and elementary streams state no frame lengths: the parser ends a frame when the next one
// begins, one frame interval late. A stream fed frame by frame (as the extension's media path feeds
// the frames its own parser cut) ends a frame with every block, so the frame can be handed out then.
// Streams fed in pieces (a transport stream packet by packet, a file in fixed chunks) keep waiting
// for the next frame, since a piece may end in the middle of one.

#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

// A fed block begins a frame: a program stream pack or packets whose first PES carries a time stamp
// (continuations carry none), after any 40-byte vendor block ("IMKH", "4HKH"); an elementary stream
// NAL unit that opens an access unit; transport stream packets from one that starts a payload unit
// (a frame fed packet by packet shows itself with its second packet, a continuation); a VOVU frame.
bool BeginsFrame(const uint8_t* p, size_t n);

// The block holds whole packets of a container whose frames end only where the next begins (the
// parser's ZSP_STREAM_* code): program stream packs and packets (and vendor blocks) walked by their
// lengths up to exactly its end; whole transport stream packets; elementary stream NAL units from a
// start code. False for every other format (their frames carry their length and are not held).
bool HoldsWholePackets(uint32_t nStreamType, const uint8_t* p, size_t n);

// How a real-time stream is fed. Its blocks are taken as ending frames only after two blocks that
// began a frame, and never again once one did not (a stream fed in pieces).
class FeedShape {
public:
    void Note(const uint8_t* p, size_t n);
    bool WholeFrames() const { return !m_bPieces && m_nUnits >= 2; }
    void Reset() { *this = FeedShape(); }

private:
    int m_nUnits = 0;
    bool m_bPieces = false;
};

}  // namespace lumo
