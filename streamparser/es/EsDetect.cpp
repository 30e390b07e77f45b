/*
 * Scores a byte stream against four video codecs and separately probes for two audio framings.
 * DetectVideoEs walks the units between start codes and shows each non-empty one to all three
 * voters, which add to or take from one shared Votes tally. The highest total above zero names the
 * codec; otherwise the type stays 0. The audio probe keeps no tally and depends on a header
 * parsing at the first byte.
 */
#include "EsDetect.h"

#include <algorithm>

#include "AudioFrameSplitter.h"
#include "EsUnitParser.h"
#include "H264Syntax.h"
#include "H265Syntax.h"
#include "Mpeg4EsParser.h"
#include "StartCode.h"

namespace Zentro::StreamParser {
namespace {

constexpr size_t kMaxUnits = 64;
constexpr size_t kRbspBytes = 1024;

// Each unit votes for the codecs it is valid in; a parameter set that parses counts most.
struct Votes {
    int h264 = 0, h265 = 0, mpeg4 = 0, mpeg2 = 0;
};

void VoteH264(const uint8_t* u, size_t len, Votes& v)
{
    if (u[0] & 0x80) {
        v.h264 -= 20;
        return;
    }
    // Types 2 to 4 and 10 to 12 match no branch below and leave the score alone.
    uint32_t type = u[0] & 0x1F;
    uint8_t rbsp[kRbspBytes];
    if (type == 7) {
        H264Sps sps;
        size_t n = UnescapeRbsp(u + 1, len - 1, rbsp, sizeof rbsp);
        v.h264 += ParseH264Sps(rbsp, n, sps) ? 40 : -10;
    } else if (type == 8 || type == 9 || type == 1 || type == 5 || type == 6) {
        v.h264 += 8;
    } else if (type == 0 || type > 12) {
        v.h264 -= 10;
    }
}

void VoteH265(const uint8_t* u, size_t len, Votes& v)
{
    // The two header bytes must have a clear top bit, a zero layer id and a nonzero temporal
    // field: 42 01 passes and gives type 33, while 67 fails on its low bit.
    if (len < 2 || (u[0] & 0x81) || (u[1] & 0xF8) || (u[1] & 0x07) == 0) {
        v.h265 -= 20;
        return;
    }
    uint32_t type = (u[0] >> 1) & 0x3F;
    uint8_t rbsp[kRbspBytes];
    if (type == 33) {
        H265Sps sps;
        size_t n = UnescapeRbsp(u + 2, len - 2, rbsp, sizeof rbsp);
        v.h265 += ParseH265Sps(rbsp, n, sps) ? 40 : -10;
    } else if (type == 32 || type == 34 || type == 35 || type == 39 || type <= 21) {
        v.h265 += 8;
    } else {
        v.h265 -= 10;
    }
}

void VoteMpeg(const uint8_t* u, size_t len, Votes& v)
{
    uint8_t c = u[0];
    if (c == 0xB3) {
        // MPEG-2 sequence header, or an MPEG-4 group of VOPs.
        bool seq = len >= 8 && ((u[1] << 4) | (u[2] >> 4)) != 0 && (((u[2] & 0x0F) << 8) | u[3]) != 0 &&
                   (u[4] & 0x0F) >= 1 && (u[4] & 0x0F) <= 8;
        // Size and rate code must be plausible: 2D 02 40 gives 720 by 576.
        if (seq) v.mpeg2 += 40;
        v.mpeg4 += 5;
    } else if (c == 0xB0) {
        v.mpeg4 += 30;
        v.mpeg2 -= 20;
    } else if (c == 0xB6) {
        v.mpeg4 += 8;
        v.mpeg2 -= 20;
    } else if (c >= 0x20 && c <= 0x2F) {
        Mpeg4Vol vol;
        if (ParseMpeg4Vol(u + 1, len - 1, vol)) v.mpeg4 += 40;
        v.mpeg2 += 1;
    } else if (c == 0x00) {
        v.mpeg2 += 5;
        v.mpeg4 += 2;
    } else if (c <= 0xAF) {
        // Slice codes are numerous in a picture, so each counts for little.
        v.mpeg2 += 1;
    } else if (c == 0xB5 || c == 0xB8) {
        v.mpeg2 += 8;
        if (c == 0xB5) v.mpeg4 += 5;
    } else if (c != 0xB2) {
        v.mpeg2 -= 10;
        v.mpeg4 -= 10;
    }
}

}  // namespace

EsGuess DetectVideoEs(const uint8_t* data, size_t size)
{
    Votes v;
    size_t pos = FindStartCode(data, size, 0);
    for (size_t units = 0; pos < size && units < kMaxUnits; ++units) {
        size_t next = FindStartCode(data, size, pos + 3);
        size_t len = next - (pos + 3);
        // The voters read u[0] unchecked, so empty units must not reach them.
        if (len > 0) {
            const uint8_t* u = data + pos + 3;
            VoteH264(u, len, v);
            VoteH265(u, len, v);
            VoteMpeg(u, len, v);
        }
        pos = next;
    }
    EsGuess g;
    const std::pair<int, uint32_t> all[] = {
        {v.h264, kEncodeH264}, {v.h265, kEncodeH265}, {v.mpeg4, kEncodeMpeg4}, {v.mpeg2, kEncodeMpeg2Video}};
    for (const auto& [score, type] : all) {
        // A tie keeps the earlier entry, H.264 first.
        if (score > g.nScore) {
            g.nScore = score;
            g.nEncodeType = type;
        }
    }
    // Capped only after the comparison, so totals of 104 and 120 still rank correctly.
    g.nScore = std::min(g.nScore, 100);
    return g;
}

uint32_t DetectAudioEs(const uint8_t* data, size_t size)
{
    AudioFrameHeader hdr;
    if (ParseAdtsHeader(data, size, hdr)) return kEncodeAac;
    if (ParseMpegAudioHeader(data, size, hdr)) return kEncodeMpegAudio;
    return 0;
}

}  // namespace Zentro::StreamParser
