// AC-3, E-AC-3 and LPCM frame headers as byte arrays: the fields the splitter cuts and times by,
// and headers that must be refused.
#include "es/AudioFrameSplitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zentro::StreamParser {
namespace {

using Parse = bool (*)(const uint8_t*, size_t, AudioFrameHeader&);

struct HeaderCase {
    const char* what;
    Parse parse;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t length;
    uint32_t rate, channels, samples;
};

TEST(AudioHeaders, FieldsAndRefusals)
{
    const HeaderCase cases[] = {
        // sync, crc1, fscod 0 | frmsizecod 28 (384 kbit/s), bsid 8, acmod 7 | cmix | surmix | lfeon
        {"AC-3 48 kHz 5.1", &ParseAc3Header, {0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE1, 0}, true, 1536, 48000, 6, 1536},
        // fscod 1 | frmsizecod 9 (64 kbit/s, odd: one word of padding), acmod 2 | dsurmod | lfeon 0
        {"AC-3 44.1 kHz stereo", &ParseAc3Header, {0x0B, 0x77, 0, 0, 0x49, 0x40, 0x40, 0}, true, 280, 44100, 2, 1536},
        // fscod 2 | frmsizecod 0 (32 kbit/s), acmod 1 (mono: no mix fields) | lfeon 1
        {"AC-3 32 kHz mono + LFE", &ParseAc3Header, {0x0B, 0x77, 0, 0, 0x80, 0x40, 0x30, 0}, true, 192, 32000, 2, 1536},
        {"AC-3 reserved rate", &ParseAc3Header, {0x0B, 0x77, 0, 0, 0xC0, 0x40, 0x40, 0}, false, 0, 0, 0, 0},
        {"AC-3 frame size code 38", &ParseAc3Header, {0x0B, 0x77, 0, 0, 0x26, 0x40, 0x40, 0}, false, 0, 0, 0, 0},
        {"AC-3 with an E-AC-3 bsid", &ParseAc3Header, {0x0B, 0x77, 0, 0, 0x1C, 0x80, 0x40, 0}, false, 0, 0, 0, 0},
        {"AC-3 without sync", &ParseAc3Header, {0x0B, 0x78, 0, 0, 0x1C, 0x40, 0x40, 0}, false, 0, 0, 0, 0},
        {"AC-3 cut short", &ParseAc3Header, {0x0B, 0x77, 0, 0, 0x1C, 0x40}, false, 0, 0, 0, 0},
        // strmtyp 0 | substreamid 0 | frmsiz 767; fscod 0 | numblkscod 3 | acmod 7 | lfeon; bsid 16
        {"E-AC-3 48 kHz 5.1", &ParseEac3Header, {0x0B, 0x77, 0x02, 0xFF, 0x3F, 0x80}, true, 1536, 48000, 6, 1536},
        // fscod 3 | fscod2 1 (22.05 kHz, six blocks), acmod 2, lfeon 0
        {"E-AC-3 half rate", &ParseEac3Header, {0x0B, 0x77, 0x00, 0xFF, 0xD4, 0x80}, true, 512, 22050, 2, 1536},
        // numblkscod 0: one block of 256 samples
        {"E-AC-3 one block", &ParseEac3Header, {0x0B, 0x77, 0x00, 0x3F, 0x04, 0x80}, true, 128, 48000, 2, 256},
        {"E-AC-3 with an AC-3 bsid", &ParseEac3Header, {0x0B, 0x77, 0x02, 0xFF, 0x3F, 0x50}, false, 0, 0, 0, 0},
        {"E-AC-3 reserved stream type", &ParseEac3Header, {0x0B, 0x77, 0xC2, 0xFF, 0x3F, 0x80}, false, 0, 0, 0, 0},
        {"E-AC-3 shorter than its header", &ParseEac3Header, {0x0B, 0x77, 0, 1, 0x3F, 0x80}, false, 0, 0, 0, 0},
        // frame number; 16-bit | 48 kHz | channels - 1 = 1; dynamic range; then 8 samples of 2 channels
        {"LPCM 16-bit 48 kHz stereo", &ParseLpcmHeader, std::vector<uint8_t>(3 + 32, 0x01), true, 35, 48000, 2, 8},
        // 24-bit (2) | 96 kHz (1) | mono: 2 samples take 6 bytes
        {"LPCM 24-bit 96 kHz mono", &ParseLpcmHeader, {0, 0x90, 0x80, 1, 2, 3, 4, 5, 6}, true, 9, 96000, 1, 2},
        {"LPCM reserved sample size", &ParseLpcmHeader, {0, 0xC1, 0x80, 1, 2}, false, 0, 0, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        AudioFrameHeader h;
        ASSERT_EQ(c.parse(c.bytes.data(), c.bytes.size(), h), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(h.nLength, c.length);
        EXPECT_EQ(h.nSampleRate, c.rate);
        EXPECT_EQ(h.nChannels, c.channels);
        EXPECT_EQ(h.nSamples, c.samples);
    }
}

}  // namespace
}  // namespace Zentro::StreamParser
