/*
 * Builds the test server's clips in memory by running GStreamer pipelines to their end. The three
 * public functions each compose a launch line ending in an appsink named "sink" and hand it to
 * RunEncoder, which collects the encoded units and the caps into a Clip. Video pipelines also
 * start with an appsrc named "src", filled by a callback with drawn pictures or with the units of
 * an earlier clip. The caller then sets the unit duration and key interval, and the video paths
 * check that no picture was lost.
 */
#include "ClipLibrary.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <Vorta_SimPattern.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace rtsptest {

// The clip owns one reference to each buffer and one to the caps, which is why copying is deleted
// in the header.
Clip::~Clip()
{
    for (GstBuffer* p : vecUnits) gst_buffer_unref(p);
    if (pCaps != nullptr) gst_caps_unref(pCaps);
}

namespace {

// Runs an encoding pipeline "appsrc? ... ! appsink name=sink" to its end and keeps what the sink got.
// feed (may be empty) pushes the raw input into the appsrc named "src" on a thread of its own, so
// that the encoder's output is drained while the input is still coming.
template <typename Feed>
std::unique_ptr<Clip> RunEncoder(const std::string& launch, Feed feed)
{
    GError* pError = nullptr;
    // A parse can return a pipeline and still set an error, so both are checked and both are
    // released on failure.
    GstElement* pPipeline = gst_parse_launch(launch.c_str(), &pError);
    if (pPipeline == nullptr || pError != nullptr) {
        fprintf(stderr, "rtsp test server: cannot build \"%s\": %s\n", launch.c_str(),
                pError != nullptr ? pError->message : "unknown error");
        if (pError != nullptr) g_error_free(pError);
        if (pPipeline != nullptr) gst_object_unref(pPipeline);
        return nullptr;
    }
    // Lookups by name return a new reference, dropped at the end. pSrc is null for a pipeline that
    // generates its own input, and then no feeder thread starts.
    GstElement* pSink = gst_bin_get_by_name(GST_BIN(pPipeline), "sink");
    GstElement* pSrc = gst_bin_get_by_name(GST_BIN(pPipeline), "src");
    gst_element_set_state(pPipeline, GST_STATE_PLAYING);
    std::thread feeder;
    if (pSrc != nullptr) feeder = std::thread([&] { feed(GST_APP_SRC(pSrc)); });

    auto clip = std::make_unique<Clip>();
    // Each pull blocks until a unit arrives and returns null at end of stream, so the feed
    // callback has to signal that end or this loop keeps waiting.
    while (GstSample* pSample = gst_app_sink_pull_sample(GST_APP_SINK(pSink))) {
        if (clip->pCaps == nullptr) clip->pCaps = gst_caps_copy(gst_sample_get_caps(pSample));
        // The sample only lends its buffer, so the clip takes its own reference before the sample
        // is released.
        clip->vecUnits.push_back(gst_buffer_ref(gst_sample_get_buffer(pSample)));
        gst_sample_unref(pSample);
    }
    // The feeder uses pSrc and the callback by reference, so it must finish before either goes
    // away.
    if (feeder.joinable()) feeder.join();
    GstBus* pBus = gst_element_get_bus(pPipeline);
    GstMessage* pError2 = gst_bus_pop_filtered(pBus, GST_MESSAGE_ERROR);
    if (pError2 != nullptr) {
        GError* pErr = nullptr;
        gst_message_parse_error(pError2, &pErr, nullptr);
        fprintf(stderr, "rtsp test server: encoding \"%s\" failed: %s\n", launch.c_str(), pErr->message);
        g_error_free(pErr);
        gst_message_unref(pError2);
        // Units gathered before an error are dropped too: a caller gets a whole clip or null.
        clip.reset();
    }
    gst_object_unref(pBus);
    gst_element_set_state(pPipeline, GST_STATE_NULL);
    if (pSrc != nullptr) gst_object_unref(pSrc);
    gst_object_unref(pSink);
    gst_object_unref(pPipeline);
    // A clip that is returned therefore has at least one unit, which the callers' IsKey(0) relies
    // on.
    if (clip && clip->vecUnits.empty()) {
        fprintf(stderr, "rtsp test server: \"%s\" produced nothing\n", launch.c_str());
        clip.reset();
    }
    return clip;
}

}  // namespace

std::unique_ptr<Clip> EncodeVideo(const VideoSpec& spec)
{
    char szLaunch[1024];
    const char* pRaw = "appsrc name=src format=time block=true max-bytes=4000000 caps=video/x-raw,format=I420,"
                       "width=%d,height=%d,framerate=%d/1 ! ";
    // n is the length of the source part, where the encoder part is appended. With 352x288
    // pictures of 152064 bytes, max-bytes lets about 26 queue before the push blocks.
    int n = snprintf(szLaunch, sizeof szLaunch, pRaw, spec.nWidth, spec.nHeight, spec.nFps);
    // No B pictures and no scene cuts: the key pictures come exactly every second, so a clip that
    // repeats and a seek both begin on one.
    if (spec.strCodec == "h265") {
        snprintf(szLaunch + n, sizeof szLaunch - n,
                 "x265enc speed-preset=ultrafast tune=zerolatency key-int-max=%d bitrate=%d "
                 "option-string=\"scenecut=0:bframes=0:repeat-headers=1\" ! "
                 "video/x-h265,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false",
                 spec.nFps, spec.nKbps);
    } else {
        // Every codec name other than "h265" ends up here, and only this branch uses nSlices.
        snprintf(szLaunch + n, sizeof szLaunch - n,
                 "x264enc speed-preset=ultrafast tune=zerolatency key-int-max=%d bitrate=%d bframes=0 "
                 "option-string=\"scenecut=0:slices=%d\" ! "
                 "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false",
                 spec.nFps, spec.nKbps, spec.nSlices);
    }
    const GstClockTime nDuration = GST_SECOND / spec.nFps;
    auto clip = RunEncoder(szLaunch, [&](GstAppSrc* pSrc) {
        // I420 planes packed without row padding: 352x288 gives 101376 luma bytes and 25344 for
        // each chroma plane. This matches GStreamer's default strides only when the width is a
        // multiple of 8 and the height is even.
        const size_t nLuma = static_cast<size_t>(spec.nWidth) * spec.nHeight;
        const size_t nChroma = nLuma / 4;
        for (int i = 0; i < spec.nFrames; ++i) {
            GstBuffer* pBuf = gst_buffer_new_allocate(nullptr, nLuma + 2 * nChroma, nullptr);
            GstMapInfo map;
            gst_buffer_map(pBuf, &map, GST_MAP_WRITE);
            // A mid-grey picture with a bar that moves, so the pictures differ beyond the pattern.
            memset(map.data, 110, nLuma);
            // The bar moves 8 pixels a picture and wraps at the width. For width 352, picture 43
            // puts it at 344, where it is cut to 8 pixels so that it does not spill into the next
            // row.
            const int nBar = (i * 8) % spec.nWidth;
            for (int y = spec.nHeight / 2; y < spec.nHeight; ++y)
                memset(map.data + static_cast<size_t>(y) * spec.nWidth + nBar, 200, std::min(16, spec.nWidth - nBar));
            // Drawn after the bar, so the bar cannot cover any of the pattern that carries the
            // frame number.
            VSIM_PatternDraw(map.data, spec.nWidth, spec.nWidth, spec.nHeight, static_cast<uint32_t>(i), spec.nFps);
            uint8_t nCb = 0, nCr = 0;
            VSIM_PatternChroma(static_cast<uint32_t>(i), &nCb, &nCr);
            memset(map.data + nLuma, nCb, nChroma);
            memset(map.data + nLuma + nChroma, nCr, nChroma);
            gst_buffer_unmap(pBuf, &map);
            GST_BUFFER_PTS(pBuf) = i * nDuration;
            GST_BUFFER_DURATION(pBuf) = nDuration;
            // The push takes over the buffer even when it fails, so there is no unref here.
            if (gst_app_src_push_buffer(pSrc, pBuf) != GST_FLOW_OK) break;
        }
        gst_app_src_end_of_stream(pSrc);
    });
    if (!clip) return nullptr;
    clip->nUnitDuration = nDuration;
    clip->nKeyInterval = static_cast<uint32_t>(spec.nFps);
    // One unit per picture is required because a unit's index serves as its frame number; a lost
    // picture would shift all later ones.
    if (clip->vecUnits.size() != static_cast<size_t>(spec.nFrames) || !clip->IsKey(0)) {
        fprintf(stderr, "rtsp test server: %s clip has %zu of %d pictures\n", spec.strCodec.c_str(),
                clip->vecUnits.size(), spec.nFrames);
        return nullptr;
    }
    return clip;
}

// Repackages the existing H.264 units through the parser without encoding them again, so the
// pictures stay identical.
std::unique_ptr<Clip> LengthPrefixed(const Clip& byteStream)
{
    gchar* pCaps = gst_caps_to_string(byteStream.pCaps);
    const std::string launch =
        std::string("appsrc name=src format=time caps=\"") + pCaps +
        "\" ! h264parse ! video/x-h264,stream-format=avc,alignment=au ! appsink name=sink sync=false";
    g_free(pCaps);
    auto clip = RunEncoder(launch, [&](GstAppSrc* pSrc) {
        // The push consumes a reference, so an extra one is taken to leave the source clip's own
        // intact.
        for (GstBuffer* p : byteStream.vecUnits)
            if (gst_app_src_push_buffer(pSrc, gst_buffer_ref(p)) != GST_FLOW_OK) break;
        gst_app_src_end_of_stream(pSrc);
    });
    if (!clip) return nullptr;
    clip->nUnitDuration = byteStream.nUnitDuration;
    clip->nKeyInterval = byteStream.nKeyInterval;
    // Equal counts keep index i on the same picture in both clips.
    if (clip->vecUnits.size() != byteStream.vecUnits.size() || !clip->IsKey(0)) {
        fprintf(stderr, "rtsp test server: the length-prefixed clip has %zu of %zu pictures\n", clip->vecUnits.size(),
                byteStream.vecUnits.size());
        return nullptr;
    }
    return clip;
}

std::unique_ptr<Clip> EncodeAudio(const AudioSpec& spec)
{
    // G.711 in 20 ms packets; AAC in its own 1024-sample frames.
    const bool bAac = spec.strCodec == "aac";
    // At 8000 Hz, G.711 gets 160 samples a packet and 100 packets for 2 seconds. The division
    // rounds down, so AAC at 44100 Hz gets 86 buffers, slightly under 2 seconds.
    const int nSamples = bAac ? 1024 : spec.nRate / 50;
    const int nBuffers = spec.nRate * spec.nSeconds / nSamples;
    const char* pEncoder = bAac ? "audioconvert ! avenc_aac ! audio/mpeg,mpegversion=4,stream-format=raw"
                           : spec.strCodec == "mulaw" ? "mulawenc"
                                                      : "alawenc";
    char szLaunch[512];
    snprintf(szLaunch, sizeof szLaunch,
             "audiotestsrc num-buffers=%d samplesperbuffer=%d freq=1000 volume=0.5 ! "
             "audio/x-raw,format=S16LE,rate=%d,channels=1 ! %s ! appsink name=sink sync=false",
             nBuffers, nSamples, spec.nRate, pEncoder);
    auto clip = RunEncoder(szLaunch, [](GstAppSrc*) {});
    if (!clip) return nullptr;
    // For example, 160 samples at 8000 Hz last 20 ms, and 1024 samples last 128 ms.
    clip->nUnitDuration = gst_util_uint64_scale(nSamples, GST_SECOND, spec.nRate);
    clip->nKeyInterval = 1;
    // Taken by reference because making a buffer writable may replace it with a copy, and the
    // vector must hold the new pointer.
    for (GstBuffer*& p : clip->vecUnits) {
        // Every audio unit stands on its own.
        p = gst_buffer_make_writable(p);
        GST_BUFFER_FLAG_UNSET(p, GST_BUFFER_FLAG_DELTA_UNIT);
    }
    return clip;
}

}  // namespace rtsptest
