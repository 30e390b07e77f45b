// One captured block of operator voice -> talk frames: the 8-byte talk frame header and the block
// encoded by the audio type. Nothing here keeps state between blocks except the AMR-NB encoder the
// caller hands in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "voice/TalkAudioState.h"

constexpr size_t kTalkFrameHeaderLen = 8;
// A talk frame, header included, never exceeds the talk data message's area.
constexpr size_t kTalkFrameMax = 65536;
constexpr size_t kTalkPayloadMax = kTalkFrameMax - kTalkFrameHeaderLen;
// AMR-NB codes 20 ms frames of 160 samples.
constexpr size_t kAmrFrameSamples = 160;
// Encoder mode 6: 10.2 kbit/s.
constexpr int kAmrModeMR102 = 6;

// Encoding codes of the talk frame header.
enum : uint8_t {
    kTalkCodePcm8 = 7,
    kTalkCodePcm16 = 12,
    kTalkCodeULaw = 10,
    kTalkCodeALaw = 14,
    kTalkCodeAmr = 20,
    kTalkCodeAac = 22,
};

// 00 00 01 F0, the code, 2, the payload length (its low 16 bits, little-endian).
void WriteTalkFrameHeader(uint8_t* p, uint8_t nCode, size_t nPayloadLen);

// Encodes 160 samples into pOut (room for one storage-format frame); the byte count, <= 0 on failure.
using AmrEncodeFn = std::function<int(const int16_t* pSamples, uint8_t* pOut)>;
// One finished frame; bHeader tells whether it starts with the 8-byte header.
using TalkFrameSink = std::function<void(const uint8_t* pFrame, size_t nLen, bool bHeader)>;

// Frames and encodes one block, in order:
//   PCM (type 1): the block itself; 8-bit samples shifted by 128 (unsigned -> signed) on the way.
//   A-law (2) and u-law (4): one byte per 16-bit sample; an odd last byte is ignored.
//   AMR-NB (3): one frame per 160 samples, each with its own header; an incomplete tail is dropped,
//   and so is a frame the encoder fails on.
//   any other type: the block unchanged, without header.
// A block whose frame would pass kTalkFrameMax is split into several frames that fit. Returns the
// number of frames handed to the sink.
size_t EncodeTalkBlock(const TalkAudioParams& params, const uint8_t* pBlock, size_t nLen, const AmrEncodeFn& amr,
                       const TalkFrameSink& sink);
