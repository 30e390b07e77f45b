// The RTSP interleaved packaging of a camera's stream: one description record ('$', 0xFF,
// 16-bit big-endian length, the session description), then every packet in RTSP interleaved
// framing ('$', channel, 16-bit big-endian length, the packet). Channel 2*i carries the RTP of
// the i-th media line of the description, 2*i+1 its RTCP.
//
// Each RTP channel reassembles its frames in the RTP container its media line maps to (H.264,
// H.265, MPEG-4, AAC, G.711 and other audio, opaque data). Records: frame data = the description
// record (nHeaderLen bytes, so that a player opened with it knows the packaging) followed by the
// elementary frame (also pEsData); stream data = the input bytes from the end of the previous
// record's to the end of the packet that completed the frame (RTCP, packets of other channels,
// repeated description records and bytes between packets included), so the stream data joined
// are the input in order. Frame times come from the RTP clock of each channel; the wall-clock
// date from the ONVIF replay header extension when the packets carry it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ByteArena.h"
#include "core/StreamParseBase.h"
#include "es/RetainedBuffer.h"
#include "formats/RTPMediaContainer.h"
#include "formats/RtspMediaMap.h"

namespace Zentro::StreamParser {

class CRtspInterleavedStream final : public CStreamParseBase, private IFrameCallBack {
public:
    // kProbeCertain for a description record that begins "v=0", kProbeNeedMore while fewer than
    // its first 7 bytes are in, else kProbeNo.
    static int Probe(const uint8_t* p, size_t n);

    uint32_t StreamType() const override { return ZSP_STREAM_RTSP; }
    // 0, ZSP_ERR_REJECTED when a description record could not be read (its media give no
    // frames until a good one comes), or ZSP_ERR_NO_DATA when memory ran short.
    int Parse(CInputBuffer& in, IFrameCallBack& cb) override;
    // Frames end at their packets; a picture still open (its marker packet never came) goes out
    // here. The packets after the last record go out in one data record without elementary data;
    // a cut last packet stays in the input (the analyzer counts it as skipped).
    int Flush(CInputBuffer& in, IFrameCallBack& cb) override;
    // Besides the base's names: "rtsp_channels" (media lines of the description in force).
    bool GetParam(const char* szName, int64_t* pValue) const override;
    // "rtsp_description_note": DescriptionNote().
    bool GetText(const char* szName, std::string& out) const override;

    // Why the last description record was refused, or what a media line it mapped to data
    // lacked ("line 5 (a=rtpmap): clock rate"); empty when there was nothing to say.
    const std::string& DescriptionNote() const { return m_strNote; }

protected:
    size_t FindSync(const uint8_t*, size_t n) const override { return n; }
    size_t SyncLength() const override { return 1; }
    SCandidate Examine(const uint8_t*, size_t, bool, IFrameCallBack&) override { return {SCandidate::kFrame, 1}; }
    uint64_t BytesSkipped() const override { return m_nSkipped; }

private:
    struct SChannel {
        SRtpChannelSetup setup;
        std::unique_ptr<CRTPMediaContainer> pContainer;
        // The last ONVIF replay extension seen: the RTP time stamp of its packet and its date
        // in milliseconds since 1970.
        bool bHaveWallClock = false;
        uint32_t nWallRtp = 0;
        int64_t nWallMs = 0;
    };

    int OnFrame(const SFrameRecord& rec) override;
    // A packet of 4 + n bytes was taken into the held bytes at p: its header says what it is.
    void TakeRecord(uint8_t channel, const uint8_t* payload, size_t n);
    void TakeDescription(const uint8_t* text, size_t n);
    void TakeRtp(SChannel& ch, uint32_t index, const uint8_t* p, size_t n);
    // Holds bytes until a record takes them, giving up what no record claims within the cap.
    void Hold(const uint8_t* p, size_t n);
    // A candidate packet at p (its 4 framing bytes and the first 2 it frames): plausible enough
    // to wait for its length.
    bool PlausibleHeader(const uint8_t* p) const;

    std::vector<SChannel> m_channels;
    std::vector<uint8_t> m_description;  // the description record in force, its 4 bytes included
    std::string m_strNote;
    bool m_bDescriptionBad = false;
    CRetainedBuffer m_held;
    uint64_t m_nEmittedEnd = 0;  // end of the last record's stream data
    uint64_t m_nSkipped = 0;
    CByteArena m_arena;  // frame data of the records of the current input
    IFrameCallBack* m_pCb = nullptr;
    const SChannel* m_pCurrent = nullptr;  // channel whose packet is being taken
    uint32_t m_nCurrentIndex = 0;
    int m_nError = 0;
};

}  // namespace Zentro::StreamParser
