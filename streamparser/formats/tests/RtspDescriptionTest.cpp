// RTSP packaging: the session description reader and its mapping to encode types, and what the
// packaging does with packets no payloader here writes (replay header extension, several AAC
// units a packet, descriptions repeated or changed, a start in the middle of a file).
#include <gtest/gtest.h>

#include <string>

#include "formats/RtspMediaMap.h"
#include "formats/SdpDescription.h"
#include "formats/tests/StreamCheck.h"

namespace Zentro::StreamParser {
namespace {

using namespace Check;
using Zentro::StreamParser::Test::TakeAll;

// Hands over the text's bytes with their explicit size, so control characters and an empty string
// reach ParseSdp as they are. The returned flag is the parser's verdict, and error is compared
// with fixed wording by the tests below.
bool Parse(const std::string& text, SSdpDescription& out, std::string& error)
{
    return ParseSdp(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out, error);
}

// Feeds one faulty text per row and compares the whole message, so both the line and the field it
// blames are fixed by this table. Changing the wording of an error in the reader means changing it
// here too.
TEST(SdpDescription, RejectionsNameTheLineAndField)
{
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 0 (v=): no version line"},
        {"s=x\r\n", "line 1 (v=): the description must begin with version 0"},
        {"v=1\r\n", "line 1 (v=): the description must begin with version 0"},
        {"v=0\r\nnot a line\r\n", "line 2 (?): not a type=value line"},
        {"v=0\r\nm=video x RTP/AVP 96\r\n", "line 2 (m=): port"},
        {"v=0\r\nm=video 0\r\n", "line 2 (m=): proto"},
        {"v=0\r\nm=video 0 RTP/AVP\r\n", "line 2 (m=): fmt"},
        {"v=0\r\nm=video 0 RTP/AVP 200\r\n", "line 2 (m=): fmt (payload type 0..127)"},
        {"v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA\r\n", "line 3 (a=rtpmap): encoding name"},
        {"v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/0\r\n", "line 3 (a=rtpmap): clock rate"},
        {"v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000/x\r\n", "line 3 (a=rtpmap): channels"},
        {"v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:x PCMA/8000\r\n", "line 3 (a=rtpmap): payload type"},
        {"v=0\r\nm=audio 0 RTP/AVP 97\r\na=fmtp:97 =1\r\n", "line 3 (a=fmtp): parameter name"},
        {"v=0\r\ns=a\x01z\r\n", "line 2: byte 8 is no text"},
    };
    // The text is streamed into the failure output because the rows carry no name of their own.
    // Description and error are fresh in each round, so nothing is left over from the row before.
    for (const auto& c : cases) {
        SSdpDescription d;
        std::string error;
        EXPECT_FALSE(Parse(c.text, d, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Bounds: the record's length, the channel numbers.
    SSdpDescription d;
    std::string error;
    // The five bytes of the version line come on top of kSdpMaxBytes, so the text is over the
    // limit whatever it holds. The limit of 65531 plus the four bytes of the record header makes
    // 65535.
    EXPECT_FALSE(Parse("v=0\r\n" + std::string(kSdpMaxBytes, 'a'), d, error));
    EXPECT_EQ(error, "line 0 (description): longer than 65531 bytes");
    std::string many = "v=0\n";
    for (int i = 0; i < 128; ++i) many += "m=audio 0 RTP/AVP 0\n";
    EXPECT_FALSE(Parse(many, d, error));
    EXPECT_EQ(error, "line 129 (m=): more than 127 media lines");
}

// Reads one description with fifteen media lines and maps each through MapSdpMedia. The rows of
// the table below stand in the order of the m= lines, so a media added in the middle shifts the
// expectations and also the fixed indexes 0, 1, 4 and 13 used further down.
TEST(SdpDescription, MediaLinesMapToEncodeTypes)
{
    // The first media lists formats 96 and 97 and has the rtpmap of 97 first, so taking the first
    // rtpmap instead of the first format would give H265. The second media ends its lines with a
    // bare line feed, which has to be accepted as well. Payload types 8, 0 and 26 have no rtpmap
    // and rely on the static assignments of RTP. Format parameter names are written in mixed case
    // for 99 and in lower case for 103, and both spellings must be understood.
    const std::string text = "v=0\r\n"
                             "o=- 1 1 IN IP4 10.0.0.1\r\n"
                             "a=rtpmap:96 H265/90000\r\n"  // session level: not a media's
                             "m=video 0 RTP/AVP 96 97\r\n"
                             "a=rtpmap:97 H265/90000\r\n"
                             "a=rtpmap:96 H264/90000\r\n"
                             "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0IAHpWoLQSZ,aM48gA==\r\n"
                             "m=video 0 RTP/AVP 98\n"
                             "a=rtpmap:98 H265/90000\n"
                             "a=fmtp:98 sprop-vps=QAEMAf//;sprop-sps=QgEB;sprop-pps=RAHB\n"
                             "m=audio 0 RTP/AVP 8\r\n"
                             "m=audio 0 RTP/AVP 0\r\n"
                             "m=audio 0 RTP/AVP 99\r\n"
                             "a=rtpmap:99 mpeg4-generic/48000/2\r\n"
                             "a=fmtp:99 streamtype=5;mode=AAC-hbr;config=1190;SizeLength=13;IndexLength=3;"
                             "IndexDeltaLength=3\r\n"
                             "m=audio 0 RTP/AVP 100\r\n"
                             "a=rtpmap:100 G726-32/8000\r\n"
                             "m=audio 0 RTP/AVP 101\r\n"
                             "a=rtpmap:101 L16/16000/2\r\n"
                             "m=audio 0 RTP/AVP 102\r\n"
                             "a=rtpmap:102 opus/48000/2\r\n"
                             "m=video 0 RTP/AVP 26\r\n"
                             "m=application 0 RTP/AVP 107\r\n"
                             "a=rtpmap:107 vnd.onvif.metadata/90000\r\n"
                             "m=audio 0 RTP/AVP 103\r\n"
                             "a=rtpmap:103 mpeg4-generic/16000/1\r\n"
                             "a=fmtp:103 mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3\r\n"
                             "m=video 0 RTP/AVP 104\r\n"
                             "a=rtpmap:104 H265/90000\r\n"
                             "a=fmtp:104 sprop-max-don-diff=2\r\n"
                             "m=video 0 RTP/AVP 105\r\n"
                             "m=audio 0 RTP/AVP 106\r\n"
                             "a=rtpmap:106 MP4A-LATM/48000/2\r\n"
                             "a=fmtp:106 cpresent=0;config=40002320adca00\r\n"
                             "m=audio 0 RTP/AVP 108\r\n"
                             "a=rtpmap:108 MP4A-LATM/48000/2\r\n"
                             "a=fmtp:108 cpresent=1\r\n";
    SSdpDescription d;
    std::string error;
    ASSERT_TRUE(Parse(text, d, error)) << error;
    // A media that can't be unpacked is still mapped: it falls back to a more general kind, and
    // the note says why. Payload type 103 lacks its AAC configuration and becomes plain audio, 104
    // becomes data without an encode type. An empty note with encode type 0, as for 107, means
    // data that is simply handed on. Clock rate 0 marks a dynamic payload type without an rtpmap.
    const struct {
        ERtpPayloadKind kind;
        uint32_t encode, clock, channels;
        std::string note;
    } want[] = {
        {ERtpPayloadKind::kH264, ZSP_ENC_H264, 90000, 0, ""},
        {ERtpPayloadKind::kH265, ZSP_ENC_H265, 90000, 0, ""},
        {ERtpPayloadKind::kAudio, ZSP_ENC_AUDIO_144, 8000, 1, ""},
        {ERtpPayloadKind::kAudio, ZSP_ENC_AUDIO_145, 8000, 1, ""},
        {ERtpPayloadKind::kAac, ZSP_ENC_AAC, 48000, 2, ""},
        {ERtpPayloadKind::kAudio, ZSP_ENC_G726, 8000, 1, ""},
        {ERtpPayloadKind::kAudio, ZSP_ENC_L16, 16000, 2, ""},
        {ERtpPayloadKind::kAudio, ZSP_ENC_AUDIO_RTP, 48000, 2, ""},
        {ERtpPayloadKind::kData, ZSP_ENC_JPEG, 90000, 0, "JPEG: RFC 2435 payloads are handed out as data"},
        {ERtpPayloadKind::kData, 0, 90000, 0, ""},
        {ERtpPayloadKind::kAudio, ZSP_ENC_AUDIO_RTP, 16000, 1, "a=fmtp config: no AudioSpecificConfig"},
        {ERtpPayloadKind::kData, 0, 90000, 0, "a=fmtp sprop-max-don-diff: decoding order numbers are not supported"},
        {ERtpPayloadKind::kData, 0, 0, 0, "a=rtpmap: none for this payload type"},
        {ERtpPayloadKind::kAac, ZSP_ENC_AAC, 48000, 2, ""},
        {ERtpPayloadKind::kAudio, ZSP_ENC_AUDIO_RTP, 48000, 2,
         "a=fmtp cpresent: the configuration in band is not supported"},
    };
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(d.media.size(), std::size(want));
    for (size_t i = 0; i < d.media.size(); ++i) {
        SCOPED_TRACE("media " + std::to_string(i));
        const SRtpChannelSetup s = MapSdpMedia(d.media[i]);
        EXPECT_EQ(s.eKind, want[i].kind);
        EXPECT_EQ(s.nEncodeType, want[i].encode);
        EXPECT_EQ(s.nClockRate, want[i].clock);
        EXPECT_EQ(s.nChannels, want[i].channels);
        EXPECT_EQ(s.strNote, want[i].note);
    }
    // The first format of a line is the one mapped; its parameter sets and configuration are read.
    const SRtpChannelSetup h264 = MapSdpMedia(d.media[0]);
    // Each base64 set is decoded and given a four-byte start code, in the order the parameter
    // lists them: Z0IAHpWoLQSZ yields the nine bytes 67 42 00 1E 95 A8 2D 04 99 and aM48gA==
    // yields 68 CE 3C 80, together 4 + 9 + 4 + 4 = 21 bytes.
    EXPECT_EQ(h264.paramSets, (Bytes{0,    0,    0, 1, 0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x2D,
                                     0x04, 0x99, 0, 0, 0,    1,    0x68, 0xCE, 0x3C, 0x80}));
    // H265 has one parameter for each kind of set, and they are joined as VPS, SPS, PPS,
    // recognisable by the first bytes 0x40, 0x42 and 0x44.
    EXPECT_EQ(MapSdpMedia(d.media[1]).paramSets,
              (Bytes{0, 0, 0,    1,    0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0,    0,
                     0, 1, 0x42, 0x01, 0x01, 0,    0,    0,    1,    0x44, 0x01, 0xC1}));
    // The three lengths come from the fmtp parameters, the rest from config=1190. In bits that is
    // 00010 0011 0010 000: object type 2, frequency index 3 (48 kHz), channel configuration 2.
    const SAacConfig aac = MapSdpMedia(d.media[4]).aac;
    EXPECT_EQ(aac.nSizeLength, 13u);
    EXPECT_EQ(aac.nIndexLength, 3u);
    EXPECT_EQ(aac.nIndexDeltaLength, 3u);
    EXPECT_EQ(aac.nObjectType, 2u);
    EXPECT_EQ(aac.nFrequencyIndex, 3u);
    EXPECT_EQ(aac.nChannelConfig, 2u);
    // For LATM the config is a StreamMuxConfig, so the audio configuration doesn't start on a
    // byte: 15 bits of multiplex fields come first in 40002320adca00. The bits after them read
    // 00010 0011 0010, the same values as in the AAC media above.
    const SAacConfig latm = MapSdpMedia(d.media[13]).aac;
    EXPECT_TRUE(latm.bLatm);
    EXPECT_EQ(latm.nObjectType, 2u);
    EXPECT_EQ(latm.nFrequencyIndex, 3u);
    EXPECT_EQ(latm.nChannelConfig, 2u);
}

// ---- the packaging with packets made here ----------------------------------------------------

Bytes Record(uint8_t channel, const Bytes& body)
{
    // Builds the interleaved frame of RTSP: '$', the channel, the body length as 16 bits with the
    // high byte first, then the body. An RTP packet of 12 + 160 bytes on channel 0 starts with 24
    // 00 00 AC. The body must stay below 65536 bytes, since the casts keep just the low 16 bits of
    // its size.
    Bytes r;
    r.reserve(4 + body.size());
    for (uint8_t b : {uint8_t('$'), channel, uint8_t(body.size() >> 8), uint8_t(body.size())}) r.push_back(b);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// The session description travels in the same framing as the packets, told apart by channel 0xFF.
Bytes Description(const std::string& sdp)
{
    return Record(0xFF, Bytes(sdp.begin(), sdp.end()));
}

// Writes the fixed 12-byte RTP header with version 2, no padding and no CSRC, followed by the
// optional extension and the payload. The payload type must be below 128, because the marker
// shares its byte. The source identifier is the constant 01 02 03 04, so packets of different
// media differ by channel and payload type, not by source.
Bytes Rtp(uint8_t pt, bool marker, uint16_t seq, uint32_t ts, const Bytes& payload, const Bytes& extension = {})
{
    Bytes b;
    b.reserve(16 + extension.size() + payload.size());
    for (uint8_t v : {uint8_t(0x80 | (extension.empty() ? 0 : 0x10)), uint8_t((marker ? 0x80 : 0) | pt),
                      uint8_t(seq >> 8), uint8_t(seq), uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8),
                      uint8_t(ts), uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4)})
        b.push_back(v);
    // The extension's length field counts 32-bit words without its own four-byte head, so the
    // extension must be a multiple of 4 bytes long: the 12 bytes of the replay test give 3. The X
    // bit in the first header byte is set under the same condition as this block.
    if (!extension.empty()) {
        for (uint8_t v : {uint8_t(0xAB), uint8_t(0xAC), uint8_t(0), uint8_t(extension.size() / 4)}) b.push_back(v);
        b.insert(b.end(), extension.begin(), extension.end());
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Has no rtpmap line on purpose: payload type 8 is static, so rate and channel count must come
// from the mapping's defaults. The text is 26 bytes long, which makes a record of 30.
const std::string kAlawSdp = "v=0\r\nm=audio 0 RTP/AVP 8\r\n";

TEST(RtspPackaging, ReplayExtensionGivesTheWallClockDateOfEachFrame)
{
    // NTP 2027-01-04 00:10:20.500 UTC: 4008010220 seconds since 1900, half a second of fraction.
    const uint32_t ntp = 4008010220u;
    // The 32-bit fraction 0x80000000 is half a second, which gives the 500 milliseconds expected
    // below.
    const Bytes ext = {uint8_t(ntp >> 24),
                       uint8_t(ntp >> 16),
                       uint8_t(ntp >> 8),
                       uint8_t(ntp),
                       0x80,
                       0,
                       0,
                       0,
                       0x80,
                       0,
                       0,
                       0};  // fraction, then C=1, CSeq, padding
    // The first packet alone carries the date; the other two must derive theirs from the RTP
    // clock. At 8000 Hz the step from 1000 to 1160 is 20 ms, and 8000 * 61 more ticks are 61
    // seconds, which also carries over into the minute: 00:10:20.500 becomes 00:11:21.500.
    const Bytes stream = Cat({Description(kAlawSdp), Record(0, Rtp(8, false, 1, 1000, Bytes(160, 0xD5), ext)),
                              Record(0, Rtp(8, false, 2, 1160, Bytes(160, 0xD5))),
                              Record(0, Rtp(8, false, 3, 1000 + 8000 * 61, Bytes(160, 0xD5)))});
    const Frames frames = ParseAllChunkings(stream, ZSP_STREAM_AUTO);
    ASSERT_EQ(frames.size(), 3u);
    const uint32_t want[3][7] = {
        {2027, 1, 4, 0, 10, 20, 500}, {2027, 1, 4, 0, 10, 20, 520}, {2027, 1, 4, 0, 11, 21, 500}};
    for (size_t i = 0; i < 3; ++i)
        for (size_t k = 0; k < 7; ++k) EXPECT_EQ(frames[i].rec.nTime[k], want[i][k]) << i << " " << k;
    // Frame times are milliseconds counted from the first packet's RTP time, so its start value of
    // 1000 ticks does not show.
    EXPECT_EQ(frames[2].rec.nTimeStamp, 61000u);
    // Without the extension there is no date.
    const Frames plain =
        ParseAllChunkings(Cat({Description(kAlawSdp), Record(0, Rtp(8, false, 1, 1000, Bytes(160, 0xD5)))}), 0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].rec.nTime[0], 0u);
}

TEST(RtspPackaging, SeveralAacUnitsInOnePacketAreFramesOfTheirOwn)
{
    // In config=1208 the bits 00010 0100 0001 give object type 2, frequency index 4 (44.1 kHz) and
    // one channel. The encoding name is in capitals here and in lower case in the description
    // test, so its case must not matter.
    const std::string sdp = "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/1\r\n"
                            "a=fmtp:97 mode=AAC-hbr;config=1208;sizelength=13;indexlength=3;indexdeltalength=3\r\n";
    // AU headers: 3 of 16 bits (size 13 bits, index 3 bits): sizes 5, 7, 3.
    const Bytes payload = {0x00, 0x30, 0x00, 5 << 3, 0x00, 7 << 3, 0x00, 3 << 3, 1, 1, 1, 1,
                           1,    2,    2,    2,      2,    2,      2,    2,      3, 3, 3};
    const Frames frames = ParseAllChunkings(Cat({Description(sdp), Record(0, Rtp(97, true, 1, 0, payload))}), 0);
    ASSERT_EQ(frames.size(), 3u);
    const size_t sizes[3] = {5, 7, 3};
    for (size_t i = 0; i < 3; ++i) {
        // Each unit gets a 7-byte ADTS header in front, built from the config because the RTP
        // payload has none. The units are filled with 1, 2 and 3, so the last byte shows that the
        // cuts between them fall in the right place.
        const Bytes& es = frames[i].esData;
        ASSERT_EQ(es.size(), 7 + sizes[i]);
        // ADTS: sync, MPEG-4 without CRC, LC, 44.1 kHz (index 4), one channel, the frame length.
        EXPECT_EQ(es[0], 0xFF);
        EXPECT_EQ(es[1], 0xF1);
        EXPECT_EQ(es[2], (1 << 6) | (4 << 2));
        EXPECT_EQ(es[3] >> 6, 1);
        // The 13-bit frame length is spread over three bytes and includes the header. For the
        // first unit it is 12: the two low bits of byte 3 are 0, byte 4 holds 1 and the top three
        // bits of byte 5 hold 4, so 8 + 4.
        EXPECT_EQ(((es[3] & 3) << 11) | (es[4] << 3) | (es[5] >> 5), int(es.size()));
        EXPECT_EQ(es.back(), i + 1);
        // Only the packet has an RTP time; later units are moved on by 1024 samples each, giving
        // 0, 23 and 46 ms after truncation.
        EXPECT_EQ(frames[i].rec.nTimeStamp, uint32_t(i * 1024 * 1000 / 44100));
    }
    // The packet's bytes go with the first unit's record; the others carry none.
    EXPECT_GT(frames[0].streamData.size(), 0u);
    EXPECT_EQ(frames[1].streamData.size() + frames[2].streamData.size(), 0u);
}

// Follows the description in force through a repeat, a change, an unreadable one and a return to
// the first, checking first the frames and then the notes that the parameter interface reports.
TEST(RtspPackaging, DescriptionsRepeatedChangedOrUnreadable)
{
    const std::string mulaw = "v=0\r\nm=audio 0 RTP/AVP 0\r\n";
    const Bytes a = Record(0, Rtp(8, false, 1, 0, Bytes(80, 0xD5)));
    const Bytes u = Record(0, Rtp(0, false, 2, 80, Bytes(80, 0xFF)));
    // The same two packets are reused throughout, so whether a packet becomes a frame depends on
    // the description before it: payload type 8 counts under A-law, 0 under u-law, and neither
    // after the unreadable description.
    const Bytes stream = Cat({Description(kAlawSdp), a, Description(kAlawSdp), a, Description(mulaw), a, u,
                              Description("v=0\r\nm=audio x RTP/AVP 0\r\n"), u, Description(kAlawSdp), a});
    Accounted acc = ParseAccounted(stream, 1316, 0);
    ExpectByteAccount(stream, acc);
    const Frames frames = ParseAllChunkings(stream, 0);
    // A-law twice (the repeat changes nothing), u-law once (the A-law packet is no longer the
    // session's), nothing under the unreadable one, A-law again.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].rec.nEncodeType, uint32_t(ZSP_ENC_AUDIO_144));
    EXPECT_EQ(frames[1].rec.nEncodeType, uint32_t(ZSP_ENC_AUDIO_144));
    EXPECT_EQ(frames[2].rec.nEncodeType, uint32_t(ZSP_ENC_AUDIO_145));
    EXPECT_EQ(frames[3].rec.nEncodeType, uint32_t(ZSP_ENC_AUDIO_144));
    // The header length is that of the description record in front of the frame data, four bytes
    // of framing included.
    EXPECT_EQ(frames[3].rec.nHeaderLen, Description(kAlawSdp).size());
    // The unreadable one is refused with 6 by the input that holds it, and its note names the
    // field until the next description replaces it.
    const int h = ZSP_CreateParser(0x100000);
    // Until a description has been seen the note is an unknown parameter, which differs from the
    // empty note after a readable one.
    char note[64] = "x";
    EXPECT_EQ(ZSP_GetParamText(h, "rtsp_description_note", note, sizeof note), ZSP_ERR_UNKNOWN_PARAM);
    // Offset of the last description, so the first input ends within the unreadable session and
    // the second starts with its replacement.
    const size_t bad = stream.size() - Description(kAlawSdp).size() - a.size();
    // The rejection speaks for the whole input but does not discard it: the three frames made
    // before the unreadable description can still be taken further down.
    EXPECT_EQ(ZSP_InputData(h, stream.data(), uint32_t(bad)), ZSP_ERR_REJECTED);
    EXPECT_EQ(ZSP_GetParamText(h, "rtsp_description_note", note, sizeof note), ZSP_OK);
    EXPECT_STREQ(note, "line 2 (m=): port");
    // A buffer of 5 takes four characters and the terminator. The text is cut short and the call
    // still succeeds.
    EXPECT_EQ(ZSP_GetParamText(h, "rtsp_description_note", note, 5), ZSP_OK);
    EXPECT_STREQ(note, "line");
    EXPECT_EQ(ZSP_GetParamText(h, "no_such_text", note, sizeof note), ZSP_ERR_UNKNOWN_PARAM);
    EXPECT_EQ(ZSP_GetParamText(h, "rtsp_description_note", nullptr, 4), ZSP_ERR_NULL_POINTER);
    EXPECT_EQ(TakeAll(h).size(), 3u);
    EXPECT_EQ(ZSP_InputData(h, stream.data() + bad, uint32_t(stream.size() - bad)), ZSP_OK);
    EXPECT_EQ(ZSP_GetParamText(h, "rtsp_description_note", note, sizeof note), ZSP_OK);
    EXPECT_STREQ(note, "");
    // The checks made after the parser was created are all EXPECT, which lets a failing test run
    // on to this release.
    ZSP_DestroyParser(h);
}

TEST(RtspPackaging, AStartInTheMiddleFindsThePacketsAfterTheDescription)
{
    // A reader that jumps into a file feeds the description first, then bytes from anywhere: the
    // '$' bytes inside payloads are not taken for packets.
    Bytes packets;
    // A record is 4 + 12 + 160 = 176 bytes. Cutting 77 bytes off the front removes the first
    // record's headers and 61 bytes of payload, leaving 99 '$' bytes, each of which looks like the
    // start of a record. Read that way, channel and length would be 0x24 and 0x2424.
    for (uint16_t i = 0; i < 20; ++i) packets = Cat({packets, Record(0, Rtp(8, false, i, i * 160u, Bytes(160, '$')))});
    const Bytes head = Description(kAlawSdp);
    const Bytes stream = Cat({head, Bytes(packets.begin() + 77, packets.end())});
    const Frames frames = ParseAllChunkings(stream, 0);
    // The cut packet is lost and the other 19 must all be found. Time starts at the first one
    // found, so the last frame is at 18 * 160 / 8000 s = 360 ms.
    ASSERT_EQ(frames.size(), 19u);
    EXPECT_EQ(frames[0].rec.nTimeStamp, 0u);
    EXPECT_EQ(frames[18].rec.nTimeStamp, 18u * 20);
    ExpectByteAccount(stream, ParseAccounted(stream, 1, 0));
}

// Covers what is still pending when the input ends, in two streams: an unfinished picture, and
// packets that belong to no frame. In both cases the bytes must come out with some record, or the
// stream data would no longer add up to the input.
TEST(RtspPackaging, TheFlushEndsAnOpenPictureAndHandsOutThePacketsAfterTheLastFrame)
{
    // The second media takes channels 2 and 3, so the video packet below goes on channel 2 and the
    // audio's sender report on channel 1.
    const std::string sdp = kAlawSdp + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    const Bytes audio = Record(0, Rtp(8, false, 1, 0, Bytes(160, 0xD5)));
    // RTCP packet type 200 with length 6, which counts 32-bit words minus one: 7 words, 28 bytes.
    const Bytes report =
        Record(1, {0x80, 200, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // A picture whose marker packet never came, then a sender report: the picture goes out at the
    // flush and takes the report with it.
    const Bytes slice = Record(2, Rtp(96, false, 9, 0, {0x65, 0x88, 0x84, 0x00}));
    Bytes stream = Cat({Description(sdp), audio, slice, report});
    Frames frames = ParseAllChunkings(stream, 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].rec.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
    EXPECT_EQ(frames[1].rec.nFrameSubType, uint32_t(ZSP_VIDEO_I));
    // The stream data keeps input order across channels, so the audio's report ends up with the
    // video frame that was open when it arrived.
    EXPECT_EQ(frames[1].streamData, Cat({slice, report}));
    ExpectStreamDataPartition(frames, stream);
    // Only a report after the last frame: a data record without elementary data carries it.
    stream = Cat({Description(sdp), audio, report});
    frames = ParseAllChunkings(stream, 0);
    ASSERT_EQ(frames.size(), 2u);
    const auto& tail = frames[1];
    EXPECT_EQ(tail.rec.nFrameType, uint32_t(ZSP_FRAME_DATA));
    EXPECT_EQ(tail.rec.nEncodeType, 0u);
    // The frame data consists of the description record alone, as there is no elementary data to
    // follow it.
    EXPECT_EQ(tail.rec.nFrameLen, tail.rec.nHeaderLen);
    EXPECT_EQ(tail.esData.size(), 0u);
    EXPECT_EQ(tail.streamData, report);
    ExpectStreamDataPartition(frames, stream);
    ExpectByteAccount(stream, ParseAccounted(stream, 1316, 0));
}

TEST(RtspPackaging, AnH265KeyPictureWithParameterSetsBeforeEverySliceIsAKeyPicture)
{
    // VPS, SPS, PPS before each of the two IDR slices of one picture (as senders that repeat the
    // parameter sets before every key slice do): the frame holds an access-unit boundary.
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n";
    Bytes stream = Description(sdp);
    uint16_t seq = 0;
    // The first picture takes eight packets: three parameter sets and a slice, twice, all with one
    // timestamp and with the marker on the last slice only. The second VPS must not split it, so
    // two frames are expected in all, not three.
    for (int picture = 0; picture < 2; ++picture) {
        const uint32_t ts = 3600u * uint32_t(picture);
        if (picture == 0) {
            for (int slice = 0; slice < 2; ++slice) {
                // The NAL type sits in bits 1 to 6 of the first byte, hence the shift. The
                // sequence number runs on through all packets, so the parser sees no loss.
                for (uint8_t type : {32, 33, 34})
                    stream = Cat({stream, Record(0, Rtp(96, false, seq++, ts, {uint8_t(type << 1), 1, 0x0C, 0x01}))});
                // IDR_W_RADL slice, first_slice_segment_in_pic_flag on the first one only.
                const uint8_t first = slice == 0 ? 0x80 : 0x00;
                stream = Cat({stream, Record(0, Rtp(96, slice == 1, seq++, ts, {19 << 1, 1, first, 0x55}))});
            }
        } else {
            stream = Cat({stream, Record(0, Rtp(96, true, seq++, ts, {1 << 1, 1, 0x80, 0x55}))});  // TRAIL_R
        }
    }
    const Frames frames = ParseAllChunkings(stream, 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].rec.nEncodeType, uint32_t(ZSP_ENC_H265));
    EXPECT_EQ(frames[0].rec.nFrameSubType, uint32_t(ZSP_VIDEO_I));
    EXPECT_EQ(frames[1].rec.nFrameSubType, uint32_t(ZSP_VIDEO_P));
    // 3600 ticks of the 90 kHz clock are 40 ms.
    EXPECT_EQ(frames[1].rec.nTimeStamp, 40u);
}

}  // namespace
}  // namespace Zentro::StreamParser
