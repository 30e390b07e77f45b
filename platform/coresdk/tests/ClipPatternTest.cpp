// The frame numbers read back from decoded pictures are the ones sent, in every packaging; the
// pattern itself survives drawing and reading and refuses damaged reads.
#include <memory>

#include <cstdarg>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "SimTestUtil.h"
#include "Vorta_SimPattern.h"

using namespace simtest;

namespace {

TEST(SimPatternTest, DrawnNumbersReadBackAndDamageIsRefused)
{
    const int w = 176, h = 144;
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 100);
    for (uint32_t n : {0u, 1u, 37u, 0x80000u, 0xFFFFFu}) {
        ASSERT_EQ(VORTA_OK, VSIM_PatternDraw(plane.data(), w, w, h, n, 25));
        EXPECT_EQ(static_cast<int32_t>(n), VSIM_PatternRead(plane.data(), w, w, h));
    }
    const int b = VSIM_PatternBlockSize(w);
    // One number block flipped: the parity no longer matches.
    for (int y = 0; y < b; ++y)
        for (int x = 5 * b; x < 6 * b; ++x) plane[static_cast<size_t>(y) * w + x] ^= 0xFF;
    EXPECT_EQ(-1, VSIM_PatternRead(plane.data(), w, w, h));
    std::fill(plane.begin(), plane.end(), 0);
    EXPECT_EQ(-1, VSIM_PatternRead(plane.data(), w, w, h));  // no marker
    EXPECT_EQ(VORTA_ERR_PARAM, VSIM_PatternDraw(plane.data(), 40, 40, 40, 1, 25));
    EXPECT_EQ(VORTA_ERR_PARAM, VSIM_PatternDraw(nullptr, w, w, h, 1, 25));
    EXPECT_EQ(16, VSIM_PatternBlockSize(704));
}

// Decodes access units and reads the number of every picture.
class Decoder {
public:
    explicit Decoder(AVCodecID id)
    {
        ctx_ = avcodec_alloc_context3(avcodec_find_decoder(id));
        EXPECT_EQ(0, avcodec_open2(ctx_, avcodec_find_decoder(id), nullptr));
        frame_ = av_frame_alloc();
        pkt_ = av_packet_alloc();
    }
    ~Decoder()
    {
        av_packet_free(&pkt_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    void Feed(const uint8_t* data, size_t len)
    {
        av_new_packet(pkt_, static_cast<int>(len));
        std::memcpy(pkt_->data, data, len);
        EXPECT_EQ(0, avcodec_send_packet(ctx_, pkt_));
        av_packet_unref(pkt_);
        Receive();
    }
    std::vector<int32_t> Finish()
    {
        avcodec_send_packet(ctx_, nullptr);
        Receive();
        return numbers_;
    }

private:
    void Receive()
    {
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            numbers_.push_back(VSIM_PatternRead(frame_->data[0], frame_->linesize[0], frame_->width, frame_->height));
            if (numbers_.size() == 1) {
                for (int y = 0; y < frame_->height; ++y)
                    firstLuma_.insert(firstLuma_.end(), frame_->data[0] + static_cast<size_t>(y) * frame_->linesize[0],
                                      frame_->data[0] + static_cast<size_t>(y) * frame_->linesize[0] + frame_->width);
                firstWidth_ = frame_->width;
            }
        }
    }

public:
    // The luma plane of the first picture decoded, its rows of firstWidth_ bytes.
    std::vector<uint8_t> firstLuma_;
    int firstWidth_ = 0;

private:
    AVCodecContext* ctx_;
    AVFrame* frame_;
    AVPacket* pkt_;
    std::vector<int32_t> numbers_;
};

// The slice headers of every picture of an H.264 stream as libavcodec's header tracer reads them: per slice its
// first macroblock and its disable_deblocking_filter_idc (2: deblocked within the slice only).
struct SliceHead {
    int firstMb = -1;
    int deblockIdc = -1;
};

// Where the tracer's lines go while SliceHeads runs: one list of slices per picture.
std::vector<std::vector<SliceHead>>* g_pSliceHeads = nullptr;

void OnTraceLine(void* avcl, int level, const char* fmt, va_list vl)
{
    char line[1024];
    int prefix = 0;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
    const char* eq = std::strrchr(line, '=');
    if (!g_pSliceHeads || g_pSliceHeads->empty() || !eq) return;
    auto& slices = g_pSliceHeads->back();
    if (std::strstr(line, "first_mb_in_slice")) {
        slices.push_back({std::atoi(eq + 1), -1});
    } else if (std::strstr(line, "disable_deblocking_filter_idc") && !slices.empty()) {
        slices.back().deblockIdc = std::atoi(eq + 1);
    }
}

std::vector<std::vector<SliceHead>> SliceHeads(const std::vector<std::vector<uint8_t>>& pictures)
{
    std::vector<std::vector<SliceHead>> out;
    g_pSliceHeads = &out;
    av_log_set_callback(&OnTraceLine);
    AVBSFContext* bsf = nullptr;
    EXPECT_EQ(0, av_bsf_alloc(av_bsf_get_by_name("trace_headers"), &bsf));
    bsf->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
    bsf->par_in->codec_id = AV_CODEC_ID_H264;
    EXPECT_EQ(0, av_bsf_init(bsf));
    AVPacket* pkt = av_packet_alloc();
    for (const auto& p : pictures) {
        out.emplace_back();
        av_new_packet(pkt, static_cast<int>(p.size()));
        std::memcpy(pkt->data, p.data(), p.size());
        EXPECT_EQ(0, av_bsf_send_packet(bsf, pkt));
        while (av_bsf_receive_packet(bsf, pkt) == 0) av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_bsf_free(&bsf);
    av_log_set_callback(av_log_default_callback);
    g_pSliceHeads = nullptr;
    return out;
}

std::vector<int32_t> Expected(int frames)
{
    std::vector<int32_t> v;
    for (int k = 0; k < frames; ++k) v.push_back(k % 50);  // the 2 s clip loops
    return v;
}

class ClipPatternTest : public SimTest {
protected:
    std::vector<uint8_t> Download(const char* camera, int32_t index)
    {
        Collector c;
        PlayRecordFile(RecordReq(camera, index, 0, 0), c);
        return c.Bytes();
    }

    // Demuxes with libavformat (the outside oracle for the container writers) and decodes.
    std::vector<int32_t> DemuxAndDecode(std::vector<uint8_t> bytes, const char* format)
    {
        struct Reader {
            std::vector<uint8_t> b;
            size_t pos = 0;
            static int Read(void* o, uint8_t* buf, int size)
            {
                auto* r = static_cast<Reader*>(o);
                const size_t n = std::min<size_t>(static_cast<size_t>(size), r->b.size() - r->pos);
                if (n == 0) return AVERROR_EOF;
                std::memcpy(buf, r->b.data() + r->pos, n);
                r->pos += n;
                return static_cast<int>(n);
            }
        } reader{std::move(bytes)};
        av_log_set_level(AV_LOG_FATAL);  // the demuxers do not know the G.711 stream types
        auto* io = avio_alloc_context(static_cast<uint8_t*>(av_malloc(4096)), 4096, 0, &reader, &Reader::Read, nullptr,
                                      nullptr);
        AVFormatContext* fmt = avformat_alloc_context();
        fmt->pb = io;
        EXPECT_EQ(0, avformat_open_input(&fmt, nullptr, av_find_input_format(format), nullptr));
        EXPECT_GE(avformat_find_stream_info(fmt, nullptr), 0);
        const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        EXPECT_GE(vs, 0);
        Decoder dec(fmt->streams[vs]->codecpar->codec_id);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vs) dec.Feed(pkt->data, static_cast<size_t>(pkt->size));
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
        av_freep(&io->buffer);
        avio_context_free(&io);
        return dec.Finish();
    }
};

TEST_F(ClipPatternTest, VovuH264AndH265PicturesCarryTheirFrameNumbers)
{
    struct Case {
        const char* camera;
        int32_t index;
        AVCodecID codec;
        int frames;
    } cases[] = {{"vovu", 7, AV_CODEC_ID_H264, 75}, {"hevc", 1, AV_CODEC_ID_HEVC, 50}};
    for (const auto& c : cases) {
        Decoder dec(c.codec);
        for (const auto& f : SplitVovu(Download(c.camera, c.index)))
            if (f.kind == 0xFD || f.kind == 0xFC) dec.Feed(f.payload.data(), f.payload.size());
        EXPECT_EQ(Expected(c.frames), dec.Finish()) << c.camera;
    }
}

// A person tells the views of the default platform apart: its VOVU cameras with records send pictures
// of one size and rate (two of them the same codec), yet the same picture number looks different below
// the pattern bands, for every pair of them.
TEST_F(ClipPatternTest, CamerasOfTheDefaultPlatformLookDifferent)
{
    VORTA_Cleanup();
    ASSERT_EQ(VORTA_OK, VSIM_LoadDefaultConfig());
    ASSERT_EQ(VORTA_OK, VORTA_Init());
    ASSERT_EQ(VORTA_OK, VORTA_Login("127.0.0.1", 9000, "admin", "admin123", &m_handle));
    const std::pair<const char*, AVCodecID> cameras[] = {
        {"cam-101", AV_CODEC_ID_H264}, {"cam-102", AV_CODEC_ID_HEVC}, {"cam-401@cascade", AV_CODEC_ID_H264}};
    std::vector<std::unique_ptr<Decoder>> decoders;
    for (const auto& [camera, codec] : cameras) {
        Decoder& dec = *decoders.emplace_back(std::make_unique<Decoder>(codec));
        for (const auto& f : SplitVovu(Download(camera, 1)))
            if (f.kind == 0xFD || f.kind == 0xFC) dec.Feed(f.payload.data(), f.payload.size());
        const std::vector<int32_t> numbers = dec.Finish();
        ASSERT_FALSE(numbers.empty()) << camera;
        EXPECT_EQ(0, numbers[0]) << camera;
    }
    for (size_t i = 0; i < decoders.size(); ++i) {
        for (size_t j = i + 1; j < decoders.size(); ++j) {
            const Decoder& a = *decoders[i];
            const Decoder& b = *decoders[j];
            ASSERT_EQ(a.firstLuma_.size(), b.firstLuma_.size());
            // below the two bands of the pattern and the clock
            const size_t from = static_cast<size_t>(3 * VSIM_PatternBlockSize(a.firstWidth_)) * a.firstWidth_;
            double diff = 0;
            for (size_t k = from; k < a.firstLuma_.size(); ++k) diff += std::abs(a.firstLuma_[k] - b.firstLuma_[k]);
            EXPECT_GT(diff / static_cast<double>(a.firstLuma_.size() - from), 16.0)
                << cameras[i].first << " and " << cameras[j].first;
        }
    }
}

TEST_F(ClipPatternTest, ProgramAndTransportStreamsDemuxAndDecodeToTheSentNumbers)
{
    auto ps = Download("ps", 1);
    ps.erase(ps.begin(), ps.begin() + 40);  // the "IMKH" header is not part of the program stream
    EXPECT_EQ(Expected(75), DemuxAndDecode(std::move(ps), "mpeg"));
    EXPECT_EQ(Expected(75), DemuxAndDecode(Download("ts", 1), "mpegts"));
}

// Reassembles the fragment packets as the receiver does: parameter sets get a start code, FU-A
// fragments are joined behind a rebuilt NAL header; a last fragment ends a picture.
TEST_F(ClipPatternTest, FragmentPacketsReassembleIntoTheSentPictures)
{
    Collector c;
    PlayRecordFile(RecordReq("frag", 1, 0, 0), c);
    ASSERT_FALSE(HasFailure());
    Decoder dec(AV_CODEC_ID_H264);
    std::vector<uint8_t> frame;
    std::lock_guard<std::mutex> lock(c.mutex);
    for (const auto& b : c.blocks) {
        ASSERT_EQ(0, std::memcmp(b.data(), "VOVU", 4));
        const uint8_t* p = b.data() + 32;
        const size_t n = b.size() - 40;
        const uint8_t sc[] = {0, 0, 1};
        if (p[0] == 0x67 || p[0] == 0x68) {
            frame.insert(frame.end(), sc, sc + 3);
            frame.insert(frame.end(), p, p + n);
        } else if (p[0] == 0x7C) {
            if (p[1] == 0x85 || p[1] == 0x81) {
                frame.insert(frame.end(), sc, sc + 3);
                frame.push_back(p[1] == 0x85 ? 0x65 : 0x61);
            }
            frame.insert(frame.end(), p + 2, p + n);
            if (p[1] == 0x45 || p[1] == 0x41) {
                dec.Feed(frame.data(), frame.size());
                frame.clear();
            }
        }
    }
    EXPECT_EQ(Expected(50), dec.Finish());
}

// Pictures of 1080 lines and more come in 8 slices, each deblocked within itself so that a decoder can decode
// them at the same time; a profile may set its count. Smaller pictures, and the fragment packets of type-18
// devices (where each slice ends a picture), carry one slice.
TEST_F(ClipPatternTest, TallPicturesComeInSlicesThatDecodeApart)
{
    const char* config = R"json({
      "platform": {"openLatencyMs": 0},
      "users": [{"name": "admin", "password": "s3cret-pw"}],
      "profiles": {
        "tall": {"codec": "h264", "width": 64, "height": 1080, "fps": 5, "bitrate": 200000, "gop": 5, "seconds": 1},
        "three": {"codec": "h264", "width": 128, "height": 192, "fps": 5, "bitrate": 100000, "gop": 5, "seconds": 1,
                  "slices": 3},
        "small": {"codec": "h264", "width": 128, "height": 96, "fps": 5, "bitrate": 100000, "gop": 5, "seconds": 1}
      },
      "devices": [{"id": "d1", "type": 1}, {"id": "d18", "type": 18}],
      "cameras": [
        {"id": "tall", "device": "d1", "profile": "tall", "records": [{"index": 1, "begin": 1700000000, "seconds": 1}]},
        {"id": "three", "device": "d1", "profile": "three", "records": [{"index": 1, "begin": 1700000000, "seconds": 1}]},
        {"id": "small", "device": "d1", "profile": "small", "records": [{"index": 1, "begin": 1700000000, "seconds": 1}]},
        {"id": "tallfrag", "device": "d18", "profile": "tall", "records": [{"index": 1, "begin": 1700000000, "seconds": 1}]}
      ]
    })json";
    ASSERT_EQ(VORTA_OK, VSIM_LoadConfigText(config));
    ASSERT_EQ(VORTA_OK, VORTA_Login("127.0.0.1", 9000, "admin", "s3cret-pw", &m_handle));
    struct Case {
        const char* camera;
        size_t slices;
        int firstMbStep;  // macroblocks per slice
    } cases[] = {{"tall", 8, 4 * 68 / 8}, {"three", 3, 8 * 12 / 3}, {"small", 1, 0}};
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> pictures;
        for (const auto& f : SplitVovu(Download(c.camera, 1)))
            if (f.kind == 0xFD || f.kind == 0xFC) pictures.push_back(f.payload);
        ASSERT_EQ(5u, pictures.size()) << c.camera;
        for (const auto& slices : SliceHeads(pictures)) {
            ASSERT_EQ(c.slices, slices.size()) << c.camera;
            for (size_t i = 0; i < slices.size(); ++i) {
                EXPECT_NEAR(c.firstMbStep * static_cast<int>(i), slices[i].firstMb, 4) << c.camera << " slice " << i;
                if (c.slices > 1) {
                    EXPECT_EQ(2, slices[i].deblockIdc) << c.camera << " slice " << i;
                }
            }
        }
    }
    // Fragment packets: a first fragment (0x85 / 0x81) starts every slice, and there is one per picture.
    Collector frag;
    PlayRecordFile(RecordReq("tallfrag", 1, 0, 0), frag);
    int firsts = 0;
    std::lock_guard<std::mutex> lock(frag.mutex);
    for (const auto& b : frag.blocks) {
        const uint8_t* p = b.data() + 32;
        if (p[0] == 0x7C && (p[1] == 0x85 || p[1] == 0x81)) ++firsts;
    }
    EXPECT_EQ(5, firsts);
}

}  // namespace
