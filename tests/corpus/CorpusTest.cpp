// Program and transport streams that other makers wrote, each held against ffprobe and ffmpeg:
// frames per stream, codecs, picture sizes, the key pictures' sizes, the byte account, the video
// elementary stream copy, the same records when the input comes 1,316 bytes per call, and local
// playback (pictures decoded, total time). One row per (maker, case); a row names the command that
// writes the stream into OUT (run in a folder of the test's own) or a committed file.
#include <LumoPlayer.h>
#include <ZStreamParser.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TempDir.h"
#include "support/ParserHarness.h"

namespace {

using Zentro::StreamParser::Test::TakeAll;
using Zentro::StreamParser::Test::TakenFrame;
using Bytes = std::vector<uint8_t>;

struct CorpusCase {
    const char* maker;
    const char* name;
    // Shell command that writes OUT (with SRC: 2 s of 352x288 pictures at 25/s as y4m, and a
    // sine as WAV in SINE, made once); or, starting with "data:", a committed file's name.
    const char* source;
};

// 2 s of CIF video each; encoders at their fastest, GStreamer at a low rate to stay small.
const char* const kGstX264 = "x264enc speed-preset=ultrafast bitrate=500 key-int-max=25 bframes=0 ! h264parse";
const std::string kGstSrc =
    "gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,width=352,height=288,framerate=25/1 ! ";

const std::string kGstBall =
    "videotestsrc pattern=ball num-buffers=50 ! video/x-raw,width=352,height=288,framerate=25/1 ! ";

const std::string kGstSound =
    "audiotestsrc num-buffers=94 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! ";

const std::vector<CorpusCase>& Cases()
{
    static const std::vector<CorpusCase> cases = [] {
        static const std::string gstTs = kGstSrc + kGstX264 + " ! mpegtsmux ! filesink location=OUT";
        static const std::string gstH265 = kGstSrc + "x265enc speed-preset=ultrafast bitrate=300 key-int-max=25 "
                                                     "option-string=bframes=0 ! h265parse ! mpegtsmux ! "
                                                     "filesink location=OUT";
        static const std::string gstPs = kGstSrc + kGstX264 + " ! mpegpsmux ! filesink location=OUT";
        static const std::string gstBframesAc3 =
            kGstSrc + "x264enc speed-preset=ultrafast bitrate=500 key-int-max=25 bframes=2 ! h264parse ! m. "
                      "audiotestsrc num-buffers=94 ! audio/x-raw,rate=48000,channels=2 ! avenc_ac3 ! ac3parse ! "
                      "mpegtsmux name=m ! filesink location=OUT";
        static const std::string gstAc3M2ts = kGstSrc + kGstX264 + " ! m. " + kGstSound +
                                              "avenc_ac3 ! ac3parse ! m. mpegtsmux m2ts-mode=true name=m ! "
                                              "filesink location=OUT";
        // With 2 s of sound: AAC into TS, MPEG audio into PS.
        static const std::string gstAacTs = kGstSrc + kGstX264 + " ! m. " + kGstSound +
                                            "avenc_aac ! aacparse ! m. mpegtsmux name=m ! filesink location=OUT";
        static const std::string gstMp2Ps = kGstSrc + kGstX264 + " ! m. " + kGstSound +
                                            "avenc_mp2 ! mpegaudioparse ! m. mpegpsmux name=m ! filesink location=OUT";
        static const std::string gstM2ts = kGstSrc + kGstX264 + " ! mpegtsmux m2ts-mode=true ! filesink location=OUT";
        // Two programs of one picture stream each, the second showing another pattern.
        static const std::string gstTwoPrograms =
            kGstSrc + kGstX264 + " ! m.sink_300 " + kGstBall + kGstX264 +
            " ! m.sink_301 mpegtsmux name=m prog-map=program_map,sink_300=10,sink_301=20 ! filesink location=OUT";
        return std::vector<CorpusCase>{
            {"ffmpeg", "h264_mp2_ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 0 -c:a mp2 -f mpegts OUT"},
            {"ffmpeg", "h265_aac_ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx265 -preset ultrafast "
             "-x265-params log-level=error:keyint=25:bframes=0 -c:a aac -f mpegts OUT"},
            {"ffmpeg", "h264_m2ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 0 "
             "-c:a mp2 -mpegts_m2ts_mode 1 -f mpegts OUT"},
            {"ffmpeg", "two_programs",
             "ffmpeg -y -v error -i SRC -f lavfi -i testsrc2=size=352x288:rate=25 -t 2 -map 0:v -map 1:v -c:v libx264 "
             "-preset ultrafast -g 25 -bf 0 -program title=first:st=0 -program title=second:st=1 -f mpegts OUT"},
            {"ffmpeg", "h264_vob",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 0 "
             "-c:a mp2 -f vob OUT"},
            // Sound of AC-3, E-AC-3 and LPCM; pictures reordered for B prediction.
            {"ffmpeg", "h264_bframes_ac3_ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 3 -c:a ac3 -f mpegts OUT"},
            {"ffmpeg", "h265_bframes_eac3_ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx265 -preset ultrafast "
             "-x265-params log-level=error:keyint=25:bframes=4 -c:a eac3 -f mpegts OUT"},
            {"ffmpeg", "h264_ac3_private_ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 0 -c:a ac3 "
             "-mpegts_flags system_b -f mpegts OUT"},
            {"ffmpeg", "h264_ac3_vob",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 0 -c:a ac3 -f vob OUT"},
            {"ffmpeg", "mpeg2_lpcm_vob",
             "ffmpeg -y -v error -i SRC -i SINE -c:v mpeg2video -g 12 -c:a pcm_s16be -f vob OUT"},
            // Tables repeated before every key picture; AC-3 in stamped packets; 10-bit H.265.
            {"ffmpeg", "h264_aac_resend_headers_ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 0 -c:a aac "
             "-mpegts_flags +resend_headers -f mpegts OUT"},
            {"ffmpeg", "h264_bframes_ac3_m2ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 2 -c:a ac3 "
             "-mpegts_m2ts_mode 1 -f mpegts OUT"},
            {"ffmpeg", "h264_eac3_m2ts",
             "ffmpeg -y -v error -i SRC -i SINE -c:v libx264 -preset ultrafast -g 25 -bf 0 -c:a eac3 "
             "-mpegts_m2ts_mode 1 -f mpegts OUT"},
            {"ffmpeg", "h265_10bit_ts",
             "ffmpeg -y -v error -i SRC -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le "
             "-x265-params log-level=error:keyint=25 -f mpegts OUT"},
            {"gstreamer", "h264_bframes_ac3_ts", gstBframesAc3.c_str()},
            {"gstreamer", "h264_ac3_m2ts", gstAc3M2ts.c_str()},
            {"gstreamer", "h264_ts", gstTs.c_str()},
            {"gstreamer", "h265_ts", gstH265.c_str()},
            {"gstreamer", "h264_ps", gstPs.c_str()},
            {"gstreamer", "h264_aac_ts", gstAacTs.c_str()},
            {"gstreamer", "h264_mp2_ps", gstMp2Ps.c_str()},
            {"gstreamer", "h264_m2ts", gstM2ts.c_str()},
            {"gstreamer", "two_programs", gstTwoPrograms.c_str()},
            {"x264", "h264_ts_by_ffmpeg",
             "x264 --quiet --preset ultrafast --keyint 25 --bframes 0 -o OUT.264 SRC 2>/dev/null && "
             "ffmpeg -y -v error -r 25 -i OUT.264 -c copy -f mpegts OUT"},
            // B pictures that are references too (a pyramid): x264 writes them into its own Matroska,
            // which ffmpeg copies into TS with the stamps.
            {"x264", "h264_bpyramid_ts_by_ffmpeg",
             "x264 --quiet --preset ultrafast --keyint 25 --bframes 3 --b-pyramid normal -o OUT.mkv SRC 2>/dev/null && "
             "ffmpeg -y -v error -i OUT.mkv -c copy -f mpegts OUT"},
            {"x265", "h265_ps_by_ffmpeg",
             "x265 --log-level error --preset ultrafast --keyint 25 --bframes 0 -o OUT.hevc SRC 2>/dev/null && "
             "ffmpeg -y -v error -r 25 -i OUT.hevc -c copy -f vob OUT"},
            {"vlc", "h264_ts", "data:vlc_h264.ts"},
            {"vlc", "h264_ps", "data:vlc_h264.mpg"},
        };
    }();
    return cases;
}

std::string RunCommand(const std::string& cmd, int* pStatus = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    if (pStatus) *pStatus = status;
    return out;
}

std::string Replace(const std::string& s, const std::string& from, const std::string& to)
{
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out += to;
    }
    out.append(s, at, std::string::npos);
    return out;
}

// A path for the shell (the test's own folder: no quote in it).
std::string Quoted(const std::string& path)
{
    std::string out(1, '\'');
    out.append(path);
    out.push_back('\'');
    return out;
}

// ffprobe's view of one file: the video (and audio) stream of the program a player shows (the
// first of the PAT, or the only one).
struct Probed {
    int nVideoIndex = -1, nAudioIndex = -1;
    std::string strVideoCodec, strAudioCodec;
    int nWidth = 0, nHeight = 0;
    size_t nVideoPackets = 0, nAudioPackets = 0;
    long nDecodedPictures = 0;
    std::vector<size_t> keySizes;  // bytes of the key pictures, in file order
    uint32_t nTotalSeconds = 0;    // whole seconds the pictures cover (the streams have a constant rate)
};

Probed Probe(const std::string& path)
{
    Probed out;
    const std::string json = RunCommand("ffprobe -v error -count_frames -show_programs -show_entries "
                                        "stream=index,codec_type,codec_name,width,height,nb_read_frames,r_frame_rate:"
                                        "packet=stream_index,pts,flags,size -of json '" +
                                        path + "'");
    const auto j = nlohmann::json::parse(json, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "ffprobe on " << path;
    if (j.is_discarded()) return out;
    // Streams of the first program when there are programs; all streams otherwise.
    nlohmann::json streams = j.value("streams", nlohmann::json::array());
    const auto programs = j.value("programs", nlohmann::json::array());
    if (!programs.empty() && !programs[0].value("streams", nlohmann::json::array()).empty())
        streams = programs[0]["streams"];
    for (const auto& s : streams) {
        const std::string type = s.value("codec_type", "");
        if (type == "video" && out.nVideoIndex < 0) {
            out.nVideoIndex = s.value("index", -1);
            out.strVideoCodec = s.value("codec_name", "");
            out.nWidth = s.value("width", 0);
            out.nHeight = s.value("height", 0);
            out.nDecodedPictures = std::stol(s.value("nb_read_frames", "0"));
            // A picture lasts until the next one: the last one's interval belongs to the file too (in a
            // program stream with several pictures per PES most pictures state no time of their own).
            unsigned num = 0, den = 0;
            if (std::sscanf(s.value("r_frame_rate", "").c_str(), "%u/%u", &num, &den) == 2 && num > 0)
                out.nTotalSeconds = uint32_t(uint64_t(out.nDecodedPictures) * den / num);
        } else if (type == "audio" && out.nAudioIndex < 0) {
            out.nAudioIndex = s.value("index", -1);
            out.strAudioCodec = s.value("codec_name", "");
        }
    }
    for (const auto& pkt : j.value("packets", nlohmann::json::array())) {
        const int index = pkt.value("stream_index", -1);
        if (index == out.nVideoIndex) {
            ++out.nVideoPackets;
            if (pkt.value("flags", "").find('K') != std::string::npos)
                out.keySizes.push_back(std::stoul(pkt.value("size", "0")));
        } else if (index == out.nAudioIndex) {
            ++out.nAudioPackets;
        }
    }
    return out;
}

uint32_t EncodeTypeOf(const std::string& codec)
{
    if (codec == "h264") return ZSP_ENC_H264;
    if (codec == "hevc") return ZSP_ENC_H265;
    if (codec == "mpeg2video") return ZSP_ENC_MPEG2;
    if (codec == "mp2" || codec == "mp3") return ZSP_ENC_MPEG_AUDIO;
    if (codec == "aac") return ZSP_ENC_AAC;
    if (codec == "ac3") return ZSP_ENC_AC3;
    if (codec == "eac3") return ZSP_ENC_EAC3;
    if (codec == "pcm_dvd") return ZSP_ENC_LPCM;
    return ZSP_ENC_UNKNOWN;
}

struct Parsed {
    std::vector<TakenFrame> frames;
    int64_t nSkipped = -1;
};

// Recognises and parses the stream fed nChunk bytes per call, each block in memory of its own.
Parsed Parse(const Bytes& stream, size_t nChunk)
{
    Parsed out;
    const int h = ZSP_CreateParser(0x100000);
    EXPECT_NE(h, 0);
    for (size_t pos = 0; pos < stream.size(); pos += nChunk) {
        const Bytes block(stream.begin() + long(pos), stream.begin() + long(std::min(stream.size(), pos + nChunk)));
        EXPECT_EQ(ZSP_InputData(h, block.data(), uint32_t(block.size())), ZSP_OK) << "at " << pos;
        for (auto& t : TakeAll(h)) out.frames.push_back(std::move(t));
    }
    EXPECT_EQ(ZSP_Flush(h), ZSP_OK);
    for (auto& t : TakeAll(h)) out.frames.push_back(std::move(t));
    EXPECT_EQ(ZSP_GetParam(h, "bytes_skipped", &out.nSkipped), ZSP_OK);
    ZSP_DestroyParser(h);
    return out;
}

// What local playback of the file shows: pictures decoded until the file's end, its total time.
struct Played {
    std::mutex mtx;
    std::condition_variable cv;
    long nPictures = 0;
    bool bEnd = false;
    uint32_t nTotalSeconds = 0;
};

void OnPicture(int32_t, const char*, int32_t, const LUMO_FRAME_INFO* pInfo, void* pUser, int32_t)
{
    if (pInfo->nType != LUMO_FRAME_I420) return;
    auto* p = static_cast<Played*>(pUser);
    std::lock_guard<std::mutex> lock(p->mtx);
    ++p->nPictures;
}

void OnFileEnd(int32_t, void* pUser)
{
    auto* p = static_cast<Played*>(pUser);
    {
        std::lock_guard<std::mutex> lock(p->mtx);
        p->bEnd = true;
    }
    p->cv.notify_all();
}

void PlayLocally(const std::string& path, Played& played)
{
    static int32_t s_port = 300;
    CLumoPlayer player(s_port++, 1);
    ASSERT_TRUE(player.openFile(path.c_str())) << path;
    played.nTotalSeconds = player.GetFileTime();
    player.SetDecCallBackEx(&OnPicture, &played);
    player.setFileEndCallBack(&OnFileEnd, &played);
    ASSERT_TRUE(player.play(nullptr));  // no window: as fast as it decodes
    std::unique_lock<std::mutex> lock(played.mtx);
    EXPECT_TRUE(played.cv.wait_for(lock, std::chrono::seconds(30), [&] { return played.bEnd; })) << "no file end";
    lock.unlock();
    player.stop();
    player.closeFile();
}

// Names the row in failure messages.
void PrintTo(const CorpusCase& c, std::ostream* os)
{
    *os << c.maker << " " << c.name;
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir("vorta-corpus");
        ASSERT_TRUE(s_dir->Ok());
        int status = -1;
        RunCommand("ffmpeg -y -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -pix_fmt yuv420p '" +
                       s_dir->File("src.y4m") + "' -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 '" +
                       s_dir->File("sine.wav") + "'",
                   &status);
        ASSERT_EQ(status, 0) << "the source pictures and sound";
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // The case's stream file, made now unless it is committed.
    static std::string MakeStream(const CorpusCase& c)
    {
        const std::string source = c.source;
        if (source.rfind("data:", 0) == 0) return std::string(CORPUS_DATA) + "/" + source.substr(5);
        const std::string out = s_dir->File(std::string(c.maker) + "_" + c.name);
        std::string cmd = Replace(source, "OUT", Quoted(out));
        cmd = Replace(cmd, "SRC", Quoted(s_dir->File("src.y4m")));
        cmd = Replace(cmd, "SINE", Quoted(s_dir->File("sine.wav")));
        int status = -1;
        RunCommand(cmd, &status);
        EXPECT_EQ(status, 0) << cmd;
        return out;
    }
    static TempDir* s_dir;
};
TempDir* Corpus::s_dir = nullptr;

TEST_P(Corpus, AgreesWithFfprobeAndFfmpeg)
{
    const CorpusCase& c = GetParam();
    const std::string path = MakeStream(c);
    const Bytes stream = ReadFileBytes(path);
    ASSERT_FALSE(stream.empty()) << path;
    const Probed want = Probe(path);
    ASSERT_GE(want.nVideoIndex, 0) << "ffprobe finds no video in " << path;

    const Parsed whole = Parse(stream, 65536);
    std::vector<const TakenFrame*> video, audio;
    for (const TakenFrame& t : whole.frames) {
        if (t.rec.nFrameType == ZSP_FRAME_VIDEO) video.push_back(&t);
        if (t.rec.nFrameType == ZSP_FRAME_AUDIO) audio.push_back(&t);
    }
    // Frames per stream, codecs, picture sizes.
    EXPECT_EQ(video.size(), want.nVideoPackets) << "video frames";
    EXPECT_EQ(audio.size(), want.nAudioPackets) << "audio frames";
    std::vector<size_t> keySizes;
    Bytes es;
    size_t damaged = 0;
    // ffmpeg's H.265 parser cuts access units at the 3-byte start code: the zero byte of a 4-byte
    // one goes with the picture before (the access unit, and our record, begins with it).
    auto zeroByteMoved = [&](size_t i) {
        static const uint8_t kLong[] = {0, 0, 0, 1};
        return want.strVideoCodec == "hevc" && i < video.size() && video[i]->frameData.size() > 4 &&
               std::equal(kLong, kLong + 4, video[i]->frameData.begin());
    };
    for (size_t i = 0; i < video.size(); ++i) {
        const TakenFrame* t = video[i];
        EXPECT_EQ(t->rec.nEncodeType, EncodeTypeOf(want.strVideoCodec)) << want.strVideoCodec;
        EXPECT_EQ(t->rec.nWidth, uint32_t(want.nWidth));
        EXPECT_EQ(t->rec.nHeight, uint32_t(want.nHeight));
        if (t->rec.nFrameSubType == ZSP_VIDEO_I)
            keySizes.push_back(t->frameData.size() - (i > 0 && zeroByteMoved(i)) + zeroByteMoved(i + 1));
        damaged += t->rec.nFrameState != ZSP_STATE_GOOD;
        es.insert(es.end(), t->frameData.begin(), t->frameData.end());
    }
    EXPECT_EQ(damaged, 0u) << "video records marked damaged";
    for (const TakenFrame* t : audio) EXPECT_EQ(t->rec.nEncodeType, EncodeTypeOf(want.strAudioCodec));
    EXPECT_EQ(keySizes, want.keySizes) << "key pictures";

    // Byte account: the stream data joined and the skipped bytes are the input.
    uint64_t streamLen = 0;
    Bytes joined;
    for (const TakenFrame& t : whole.frames) {
        streamLen += t.rec.nStreamLen;
        joined.insert(joined.end(), t.streamData.begin(), t.streamData.end());
    }
    EXPECT_EQ(streamLen + uint64_t(whole.nSkipped), stream.size()) << "stream lengths + bytes_skipped";
    if (whole.nSkipped == 0) {
        EXPECT_TRUE(joined == stream) << "stream data joined differ from the input";
    }

    // The video elementary stream as ffmpeg copies it out.
    const std::string format = want.strVideoCodec == "hevc"   ? "hevc"
                               : want.strVideoCodec == "h264" ? "h264"
                                                              : "mpeg2video";
    const std::string esPath = s_dir->File(std::string(c.maker) + "_" + c.name + ".copy." + format);
    int status = -1;
    RunCommand("ffmpeg -y -v error -i '" + path + "' -map 0:" + std::to_string(want.nVideoIndex) + " -c copy -f " +
                   format + " '" + esPath + "'",
               &status);
    ASSERT_EQ(status, 0);
    const Bytes copied = ReadFileBytes(esPath);
    EXPECT_EQ(es.size(), copied.size()) << "elementary stream bytes";
    EXPECT_TRUE(es == copied) << "video frame data joined differ from ffmpeg's copy";

    // The same records when the input comes as UDP datagrams carry it.
    const Parsed small = Parse(stream, 1316);
    EXPECT_TRUE(small.frames == whole.frames) << "records differ fed 1,316 bytes per call";
    EXPECT_EQ(small.nSkipped, whole.nSkipped);

    Played played;
    PlayLocally(path, played);
    std::lock_guard<std::mutex> lock(played.mtx);
    EXPECT_EQ(played.nPictures, want.nDecodedPictures) << "pictures decoded by local playback";
    EXPECT_EQ(played.nTotalSeconds, want.nTotalSeconds) << "file total time";
}

INSTANTIATE_TEST_SUITE_P(Makers, Corpus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             return std::string(info.param.maker) + "_" + info.param.name;
                         });

}  // namespace

// VLC states the length of every video PES: a stream that ends at a packet boundary inside one
// shows that the picture is cut, and its record says so.
TEST(CorpusCut, StreamEndingInsideAPesOfStatedLengthMarksThePictureDamaged)
{
    const Bytes ts = ReadFileBytes(std::string(CORPUS_DATA) + "/vlc_h264.ts");
    size_t first = ts.size();
    for (size_t pos = 0; pos + 188 <= ts.size() && first == ts.size(); pos += 188) {
        const uint8_t* p = ts.data() + pos;
        const size_t payload = (p[3] & 0x20) ? 5u + p[4] : 4u;  // behind the adaptation field
        if ((p[1] & 0x40) && payload + 6 <= 188 && p[payload] == 0 && p[payload + 1] == 0 && p[payload + 2] == 1 &&
            p[payload + 3] == 0xE0 && (p[payload + 4] << 8 | p[payload + 5]) > 5 * 184)
            first = pos;
    }
    ASSERT_LT(first, ts.size()) << "no picture PES of stated length spanning five packets";
    const Bytes cut(ts.begin(), ts.begin() + long(first + 5 * 188));
    const Parsed got = Parse(cut, 1316);
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0].rec.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
    EXPECT_EQ(got.frames[0].rec.nFrameState, uint32_t(ZSP_STATE_DATA_LOST));
    EXPECT_EQ(got.frames[0].rec.nStreamLen + uint64_t(got.nSkipped), cut.size());
}
