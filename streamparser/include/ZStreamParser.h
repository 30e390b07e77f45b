/*
 * ZStreamParser.h - the stream parser's C interface.
 *
 * A parser handle (1..1023) names one stream analyzer: it buffers the input of one stream,
 * recognises the stream's format (or takes the type given at creation), runs the format parser
 * and queues the frame records that come out. Typical use per stream:
 *
 *     int h = ZSP_CreateParser(0x100000);
 *     for each received block:
 *         ZSP_InputData(h, block, len);
 *         while (ZSP_GetFrame(h, &frame) == 0) use(frame);
 *     ZSP_Flush(h);  while (ZSP_GetFrame(h, &frame) == 0) use(frame);
 *     ZSP_DestroyParser(h);
 *
 * Threads: every function may be called from any thread, and different handles may be used by
 * different threads at the same time. One handle must not be fed (InputData, GetFrame, Flush,
 * SetParam, SetDecryptKey) by two threads at once: the analyzer has no lock of its own. A handle
 * may be destroyed while another thread is inside a call on it; the analyzer lives until that
 * call returns.
 *
 * Pointers in a frame record (frame data, stream data) point into the analyzer's buffers or into
 * the caller's block; they stay valid until the next ZSP_InputData or ZSP_DestroyParser on the
 * same handle (ZSP_Flush keeps them). The caller's block is only read, never written; it must stay
 * valid while the frames taken from that ZSP_InputData call are used, not longer.
 *
 * Program and transport streams: the frame data (and pEsData) are the elementary frame, except in
 * vendor-headed ("IMKH") program streams, whose frame data keep the vendor's packaging (the packs,
 * the first record beginning with the 40-byte header) and whose pEsData are the elementary frame.
 * Records come out in the order of the container packets that end them, and their stream data,
 * joined, are the stream's bytes in order, each once: a record's stream data run from the end of
 * the previous record's to the end of the packet that holds its frame's last byte (packets of
 * other streams in between included; empty when an earlier record already reached past it). So a
 * frame that ends behind one of another stream still being collected waits for it: sound that
 * follows a picture comes out once the picture is known to be complete. Bytes between packets
 * (junk, damaged packets) are in the next record's stream data and the bytes after the last
 * record in the last one the flush hands out (see "bytes_skipped" at ZSP_GetParam).
 * Transport streams come in 188-byte packets or in 192-byte ones that carry a 4-byte arrival
 * stamp before each packet (M2TS); the stamps stay in the stream data. Of a transport stream
 * with several programs one is handed out: the first the PAT lists, or the one "ts_program"
 * names (ZSP_SetParam); the packets of the others are in the stream data and give no records.
 * A frame that the end of the input cuts (inside a packet, or inside a PES whose stated length
 * did not arrive) has frame state ZSP_STATE_DATA_LOST.
 *
 * RTSP packaging (ZSP_STREAM_RTSP, recognised by its first record): how a stream from an RTSP
 * camera is delivered and stored. One description record first: '$' (0x24), 0xFF, 16-bit
 * big-endian length, the session description (SDP text, at most 65531 bytes). Then every packet
 * in RTSP interleaved framing: '$', channel, 16-bit big-endian length, the packet; channel 2*i
 * carries the RTP of the i-th m= line, 2*i+1 its RTCP (taken into the byte account, no frames).
 * Any cut of the bytes may be fed. Each m= line maps (rtpmap name, clock rate, channels, fmtp;
 * static payload types 0, 8, 10, 11, 26 also without rtpmap) to: "H264" ZSP_ENC_H264 (single NAL
 * units, STAP-A, FU-A), "H265" ZSP_ENC_H265 (single units, AP, FU; not with decoding order
 * numbers), "MP4V-ES" ZSP_ENC_MPEG4, "MPEG4-GENERIC" audio in AAC-hbr/AAC-lbr mode ZSP_ENC_AAC
 * (every access unit one frame with an ADTS header made from the fmtp config), "MP4A-LATM" with
 * cpresent=0 likewise, "PCMA"
 * ZSP_ENC_AUDIO_144, "PCMU" ZSP_ENC_AUDIO_145, G.726 ZSP_ENC_G726, "L16" ZSP_ENC_L16, other
 * audio ZSP_ENC_AUDIO_RTP (one frame per packet); "JPEG" (RFC 2435 payloads, whose JPEG headers
 * are not rebuilt) and every other line give data frames (ZSP_FRAME_DATA, one per marker bit).
 * Video frames end at the marker bit (or where the next picture's time stamp begins); the
 * description's parameter sets (sprop-parameter-sets, sprop-vps/sps/pps) go in front of a key
 * picture that comes without its own. Records: nChannelId = the m= line (from 0), nChannelCount =
 * the number of m= lines; frame data = the description record (nHeaderLen bytes) followed by the
 * elementary frame (also pEsData/nEsLen); stream data as for program streams above (the
 * description record is in the first record's). nTimeStamp: milliseconds of the channel's RTP
 * clock since its first frame (presentation times: out of order with B pictures); nTime: the
 * date (UTC) of the ONVIF replay header extension (profile 0xABAC, NTP time) when the packets
 * carry it, else 0. A repeated identical description record changes nothing; a different one
 * starts the session over; one that cannot be read gives 6 and no frames until a good one comes.
 * At the flush a picture whose last packet never came goes out as it is, and the packets after
 * the last record (RTCP, a frame that never ended) go out in one
 * data record (ZSP_FRAME_DATA, encode type 0) whose frame data are the description record alone
 * (nFrameLen == nHeaderLen); a cut last packet is counted in "bytes_skipped".
 */
#ifndef ZSTREAMPARSER_H
#define ZSTREAMPARSER_H

#include <stddef.h>
#include <stdint.h>

/* The analysis of single reassembled H.264 frames (H264PL_*) is part of this interface too. */
#include "H264ParserLib.h"

#define ZSP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------------------------ */
#define ZSP_OK 0                /* success */
#define ZSP_ERR_HANDLE 1        /* invalid handle: 0, >= 1024, a freed slot, another object kind */
#define ZSP_ERR_REJECTED 6      /* the parser refused: bad key kind or length, a packet it cannot take */
#define ZSP_ERR_UNKNOWN_PARAM 7 /* SetParam/GetParam: a name the parser does not know */
#define ZSP_ERR_NO_DATA 13      /* null data, or no memory to keep the unread rest / the frame list */
#define ZSP_ERR_NO_FRAME 14     /* GetFrame: no frame waiting */
#define ZSP_ERR_NOT_RECOGNISED                                                                                         \
    16                            /* no format recognised within ZSP_RECOGNITION_LIMIT bytes; the                      \
                                     recognition buffer starts again from the newest block */
#define ZSP_ERR_NULL_POINTER 1009 /* a required pointer argument is null */

/* ---- Stream type codes (ZSP_CreateParserEx, ZSP_FRAME.nStreamType) ------------------------ */
#define ZSP_STREAM_AUTO 0            /* recognise the format from the bytes */
#define ZSP_STREAM_VOVU 8            /* the platform's own VOVU frames */
#define ZSP_STREAM_VOVU_ENCRYPTED 13 /* VOVU frames whose payloads are encrypted (see SetDecryptKey) */
#define ZSP_STREAM_RTP 20            /* RTP, one packet per ZSP_InputData */
#define ZSP_STREAM_RTSP 21           /* RTSP interleaved packaging (see "RTSP packaging" below) */
#define ZSP_STREAM_MPEG2_PS 145      /* MPEG-2 program stream, also vendor-headed ("IMKH") PS */
#define ZSP_STREAM_MPEG2_TS 146      /* MPEG-2 transport stream */
#define ZSP_STREAM_H264_ES 147       /* raw H.264 elementary stream (Annex B) */
#define ZSP_STREAM_H265_ES 148       /* raw H.265 elementary stream (Annex B) */
#define ZSP_STREAM_MPEG4_ES 149      /* raw MPEG-4 Part 2 video elementary stream */

/* ---- Frame types and subtypes -------------------------------------------------------------- */
#define ZSP_FRAME_NONE 0 /* nothing usable: not to be fed */
#define ZSP_FRAME_VIDEO 1
#define ZSP_FRAME_AUDIO 2
#define ZSP_FRAME_DATA 3 /* private or auxiliary information */

#define ZSP_VIDEO_I 0 /* key frame */
#define ZSP_VIDEO_P 1
#define ZSP_VIDEO_B 2
#define ZSP_VIDEO_OWN 8 /* a picture kind of the VOVU format (frame kind 0xFB) */
#define ZSP_DATA_TEXT 4 /* VOVU picture payload "TEXT" */
#define ZSP_DATA_JPEG 5 /* VOVU picture payload "JPEG" */
#define ZSP_DATA_BMP 6  /* VOVU picture payload "BMP " */

/* ---- Encode types (ZSP_FRAME.nEncodeType) -------------------------------------------------- */
#define ZSP_ENC_UNKNOWN 0
#define ZSP_ENC_MPEG4 1  /* MPEG-4 Part 2 video */
#define ZSP_ENC_VIDEO2 2 /* VOVU video codec 2 */
#define ZSP_ENC_JPEG 3   /* JPEG pictures (also VOVU video codec 5) */
#define ZSP_ENC_H264 4
#define ZSP_ENC_MPEG2 9       /* MPEG-2 video */
#define ZSP_ENC_VIDEO11 11    /* VOVU video codec 11 */
#define ZSP_ENC_H265 12       /* VOVU video codec 12, MPEG-2 systems stream type 0x24 */
#define ZSP_ENC_AUDIO_144 14  /* audio carried as MPEG-2 systems stream type 144 */
#define ZSP_ENC_AUDIO_145 22  /* stream type 145; VOVU audio codec 10 is also recorded as 22 */
#define ZSP_ENC_MPEG_AUDIO 31 /* MPEG audio, systems stream types 3 and 4 */
#define ZSP_ENC_AUDIO_146 34  /* stream type 146 */
#define ZSP_ENC_AUDIO_176 129 /* stream type 176 */
#define ZSP_ENC_AAC 37        /* ADTS AAC, MPEG-2 systems stream type 0x0F */
#define ZSP_ENC_AC3 38        /* AC-3 */
#define ZSP_ENC_EAC3 39       /* E-AC-3 */
#define ZSP_ENC_LPCM 40       /* LPCM of program streams */
/* AC-3 comes from TS stream type 0x81, or 0x06 with descriptor 0x6A or registration "AC-3", and from
   PS private stream 1, sub-streams 0x80-0x87; E-AC-3 from TS stream type 0x87, or 0x06 with
   descriptor 0x7A or registration "EAC3"; another user-private stream type (0x80 and above) with
   one of these descriptors is named by it (M2TS writers give E-AC-3 type 0x84). Both give one
   record per sync frame (a dependent substream of E-AC-3 is a record of its own), its frame data
   the sync frame.
   LPCM comes from PS private stream 1, sub-streams 0xA0-0xA7: one record per PES packet whose
   frame data begin with the 3-byte LPCM header (sample size, rate, channels), big-endian samples
   after it; nSampleRate and nChannels as that header states them. */
#define ZSP_ENC_G726 45      /* G.726 ADPCM (RTSP: "G726-16".."G726-40", "AAL2-G726-*") */
#define ZSP_ENC_L16 46       /* 16-bit big-endian linear PCM (RTSP: "L16") */
#define ZSP_ENC_AUDIO_RTP 47 /* RTSP: audio of an encoding without a code of its own */
/* VOVU audio frames carry the stream's own audio codec number (extension 0x83, byte 2) as the
   encode type, except 10, recorded as 22. */

/* ---- Frame states (ZSP_FRAME.nFrameState) --------------------------------------------------- */
#define ZSP_STATE_GOOD 0
#define ZSP_STATE_NO_TRAILER 2    /* missing "vovu" trailer, or a header stating no usable length */
#define ZSP_STATE_HEADER_SUM 3    /* header check byte differs from the sum of bytes 0..22 */
#define ZSP_STATE_PAYLOAD_CHECK 4 /* payload check (extension 0x88) failed */
#define ZSP_STATE_TRAILER_SYNC 5  /* a trailer met where a header was looked for */
#define ZSP_STATE_FRAMES_LOST                                                                                          \
    7                       /* frames lost before the next one: null pointers, zero lengths,                           \
                               sequence = the number before the next good frame */
#define ZSP_STATE_PICTURE 8 /* picture payload sub-header check failed */
#define ZSP_STATE_LENGTH 11 /* the trailer's frame length differs from the header's */
#define ZSP_STATE_DATA_LOST                                                                                            \
    20 /* PS/TS/ES: bytes of the frame were lost (a TS continuity gap, or the                                          \
          frame was cut at ZSP_MAX_FRAME_BYTES); the frame is still handed out */
/* Only records with state 0 or 7 are handed out; 2, 3, 4, 8 and 11 name why a candidate was
   dropped and are counted (parameters "rejected" and "last_reject_state"); 5 is not counted, a
   trailer met while searching being no candidate. */

/* ---- Encryption state (ZSP_FRAME.nEncryptState) ------------------------------------------- */
#define ZSP_ENCRYPT_NONE 0      /* payload is plain */
#define ZSP_ENCRYPT_DECRYPTED 1 /* payload was encrypted and is given decrypted */
#define ZSP_ENCRYPT_NO_KEY 2    /* payload is encrypted and no key is set: given as it arrived */

/* ---- Decryption keys (ZSP_SetDecryptKey) ---------------------------------------------------- */
#define ZSP_KEY_AES                                                                                                    \
    1 /* 16, 24 or 32 raw key bytes: AES-128/192/256 in ECB mode over every whole                                      \
         16-byte block of a payload; a last partial block stays as it is */

/* ---- Limits ------------------------------------------------------------------------------- */
#define ZSP_MAX_HANDLES 1023                     /* handles 1..1023 */
#define ZSP_MAX_FRAME_BYTES (16u * 1024 * 1024)  /* a frame stated longer is a bad candidate */
#define ZSP_RECOGNITION_LIMIT (2u * 1024 * 1024) /* bytes recognition looks at before giving up */

/*
 * The frame record: 288 bytes, zero-filled before a parser fills it, copied by value.
 * Fields that a format does not know stay 0.
 */
typedef struct ZSP_FRAME {
    uint32_t nFrameType;        /*   0 ZSP_FRAME_* */
    uint32_t nFrameSubType;     /*   4 video: ZSP_VIDEO_*; data: the format's data kind */
    uint32_t nEncodeType;       /*   8 ZSP_ENC_* */
    uint32_t nStreamType;       /*  12 ZSP_STREAM_* the frame came from */
    const uint8_t* pFrameData;  /*  16 the frame's separated data (VOVU: the payload) */
    uint32_t nFrameLen;         /*  24 */
    uint32_t nReserved28;       /*  28 */
    const uint8_t* pStreamData; /* 32 the frame as packaged in the stream, header and trailer included */
    uint32_t nStreamLen;        /*  40 */
    uint32_t nTime[7];          /*  44 year, month, day, hour, minute, second, millisecond */
    uint32_t nTimeStamp;        /*  72 milliseconds */
    uint32_t nSequence;         /*  76 frame number as the container states it */
    uint32_t nFrameRate;        /*  80 frames per second */
    uint32_t nWidth;            /*  84 pixels */
    uint32_t nHeight;           /*  88 pixels */
    uint32_t nScan;             /*  92 1, 0 or 2 as the container's scan mode gives it */
    /* Format-specific area (96..287 except state, vendor code and header length). */
    uint32_t nSampleRate;    /*  96 audio: samples per second */
    uint16_t nChannels;      /* 100 audio: channels */
    uint16_t nBitsPerSample; /* 102 audio: 8 or 16 */
    uint32_t nChannelCount;  /* 104 RTP: channel count */
    uint32_t nChannelId;     /* 108 RTP: channel id */
    uint32_t nFrameState;    /* 112 ZSP_STATE_* */
    uint32_t nEncryptState;  /* 116 ZSP_ENCRYPT_* */
    uint32_t nVideoCodec;    /* 120 VOVU: the raw video codec number (0x81/0x8A byte 2) */
    uint8_t byExt85[3];      /* 124 VOVU 0x85: bytes 1..3 */
    uint8_t byExt93Present;  /* 127 VOVU 0x93 seen */
    uint16_t wExt8A[2];      /* 128 VOVU 0x8A: the 16-bit values at bytes 4 and 6 */
    uint8_t byExt93[4];      /* 132 VOVU 0x93: bytes 1..4 */
    uint16_t nReserved136;   /* 136 */
    uint16_t nVendor;        /* 138 maker of the stream format: 0 own, 1, 2, 3, 85 others */
    uint16_t nHeaderLen;     /* 140 bytes of vendor header at the start of the frame data */
    uint16_t nReserved142;   /* 142 */
    uint32_t nExt95Count;    /* 144 VOVU 0x95: byte 1 + 1 */
    uint32_t nExt95Value;    /* 148 VOVU 0x95: the 32 bits at byte 4 */
    uint8_t byExt91[8];      /* 152 VOVU 0x91, 0x92, 0x9A, 0x9B: the whole 8-byte fields */
    uint8_t byExt92[8];      /* 160 */
    uint8_t byExt9A[8];      /* 168 */
    uint8_t byExt9B[8];      /* 176 */
    uint32_t nCheckValue;    /* 184 VOVU 0x88: stored payload check value */
    uint32_t nCheckKind;     /* 188 VOVU 0x88: check kind + 1 (0 = frame has no check) */
    const uint8_t* pExt99;   /* 192 VOVU 0x99: the table's entries (16 bytes each) */
    uint32_t nExt99Entries;  /* 200 */
    uint32_t nPriv9CLen;     /* 204 VOVU 0x9C private block length */
    const uint8_t* pPriv9C;  /* 208 the block, copied into the parser's own buffer */
    const uint8_t* pPrivB0;  /* 216 VOVU 0xB0 private block, copied likewise */
    uint32_t nPrivB0Len;     /* 224 */
    uint32_t nDataKind;      /* 228 VOVU: the header's byte 5 as it stands */
    const uint8_t* pEsData;  /* 232 PS/TS: the elementary stream frame (access unit, audio frame); also
                                when the frame data keep a vendor's packaging. Null for other formats,
                                whose frame data are the elementary frame (after nHeaderLen bytes). */
    uint32_t nEsLen;         /* 240 */
    uint8_t byReserved[44];  /* 244..287 */
} ZSP_FRAME;

#ifdef __cplusplus
#define ZSP_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZSP_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
ZSP_STATIC_ASSERT(sizeof(void*) == 8, "the frame record is laid out for 64-bit pointers");
ZSP_STATIC_ASSERT(sizeof(ZSP_FRAME) == 288, "frame record size");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nFrameType) == 0, "frame type");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nFrameSubType) == 4, "subtype");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nEncodeType) == 8, "encode type");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nStreamType) == 12, "stream type");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, pFrameData) == 16, "frame data");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nFrameLen) == 24, "frame length");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, pStreamData) == 32, "stream data");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nStreamLen) == 40, "stream length");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nTime) == 44, "time");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nTimeStamp) == 72, "time stamp");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nSequence) == 76, "sequence");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nFrameRate) == 80, "frame rate");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nWidth) == 84, "width");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nHeight) == 88, "height");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nScan) == 92, "scan flag");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nFrameState) == 112, "frame state");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nVendor) == 138, "vendor code");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nHeaderLen) == 140, "header length");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nDataKind) == 228, "data kind");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, pEsData) == 232, "elementary data");
ZSP_STATIC_ASSERT(offsetof(ZSP_FRAME, nEsLen) == 240, "elementary data length");

/*
 * Creates an analyzer that recognises the stream's format. bufSize is kept (callers pass
 * 0x100000); the input buffers start at 16384 bytes whatever it is.
 * Returns a handle 1..1023, or 0 when the analyzer cannot be created or all handles are taken.
 */
ZSP_API int ZSP_CreateParser(uint32_t bufSize);

/*
 * As ZSP_CreateParser with a stream type (ZSP_STREAM_*; 0 = recognise). With an explicit type the
 * format parser exists from creation, so SetParam and SetDecryptKey act at once. Returns 0 also
 * for a stream type the library has no parser for.
 */
ZSP_API int ZSP_CreateParserEx(uint32_t bufSize, uint32_t streamType);

/*
 * Feeds one block. Frames of the previous block that were not taken are discarded first.
 * Returns 0 (accepted; also while recognition still waits for more data), 1 invalid handle,
 * 13 null data or no memory, 16 not recognised within ZSP_RECOGNITION_LIMIT, or the format
 * parser's code (6 for a rejected RTP packet). Errors are kept for ZSP_GetLastError; the handle
 * stays usable.
 */
ZSP_API int ZSP_InputData(int h, const uint8_t* data, uint32_t len);

/*
 * Copies the oldest waiting frame record to *frame and removes it from the list.
 * Returns 0, 1 invalid handle, 14 no frame waiting, 1009 null frame.
 */
ZSP_API int ZSP_GetFrame(int h, ZSP_FRAME* frame);

/*
 * The input has ended: the format parser hands out a frame it holds back until the next one
 * begins (an access unit of PS, TS or an elementary stream); a recogniser that is still undecided
 * takes its best candidate. Waiting frames stay waiting; the unread rest (a truncated last frame)
 * goes into the last record of a program or transport stream, or is dropped and counted in
 * "bytes_skipped"; later input starts afresh. Returns 0, 1, 16 (nothing recognised) or the
 * parser's code.
 */
ZSP_API int ZSP_Flush(int h);

/* Drops the creation reference: 0, or 1 for an invalid handle (also a second destroy). */
ZSP_API int ZSP_DestroyParser(int h);

/* The last error stored by InputData/Flush (0 after success); 1 for an invalid handle. */
ZSP_API int ZSP_GetLastError(int h);

/*
 * Sets a named 64-bit parameter of the format parser (names compared as whole strings; RTP:
 * "rtp_encode_type", "rtp_payload_type", "rtp_audio_sample", "rtp_audio_channels",
 * "rtp_channel_count", "rtp_channel_id", "rtp_discard_flag"; transport stream: "ts_program", the
 * program number to hand out, 0 (the default) for the first the PAT lists, in force from the next
 * PAT on; a number the PAT does not list gives no records; values outside 0..65535 give 7).
 * While recognition has not yet created the parser, the setting is kept (0) and handed to the
 * parser when it is created; one that the recognised format does not know is dropped then.
 * Returns 0, 1 invalid handle, 7 unknown name, 1009 null name.
 */
ZSP_API int ZSP_SetParam(int h, const char* name, int64_t value);

/*
 * Reads a named parameter. Besides the format's own names every parser answers
 * "stream_type" (its ZSP_STREAM_* code), "rejected" (candidates dropped so far) and
 * "last_reject_state" (ZSP_STATE_* of the last one). The transport stream parser also answers
 * "sections_rejected": PAT and PMT sections ignored because their CRC-32, section syntax
 * indicator or current/next flag failed (the tables in force stay), and "ts_program": the number
 * of the program handed out (0 until a PAT named one). The RTSP packaging answers
 * "rtsp_channels": the m= lines of the description in force (0 before one was read).
 * "bytes_skipped": input bytes that are in no record's stream data, so far. After ZSP_Flush, the
 * nStreamLen of every record handed out plus "bytes_skipped" is the number of bytes input, and
 * the stream data joined are the input with the skipped bytes left out, in order (a download that
 * writes the stream data is byte-exact exactly when it is 0). Program and transport streams keep
 * the bytes stepped past between packets (junk, a damaged packet) in the next record's stream
 * data, and the flush gives the bytes after the last record (an end code, tables, a cut last
 * packet) to the last record it hands out; what is counted there is what could not be placed:
 * bytes no record claimed beyond twice ZSP_MAX_FRAME_BYTES, and a tail when the flush hands out
 * no record. VOVU counts rejected and unframed bytes, raw elementary streams the bytes before
 * the first access unit; bytes dropped before a format was recognised count too. The value only
 * grows and may be read after every input. RTP answers 7: its records hold reassembled payloads.
 * Before the parser exists only kept settings, "stream_type" (0) and "bytes_skipped" answer.
 * Returns 0, 1, 7 unknown name (value untouched), 1009 null pointer.
 */
ZSP_API int ZSP_GetParam(int h, const char* name, int64_t* value);

/*
 * Reads a named text of the format parser into buf (at most size - 1 bytes and a terminating 0;
 * nothing is written when size is 0). The RTSP packaging answers "rtsp_description_note": why
 * the last description record was refused, or what the first media line it hands out as data or
 * "other audio" lacked, naming line and field ("line 5 (a=rtpmap): clock rate", "media 2: a=fmtp
 * config: no AudioSpecificConfig"); empty when there is nothing to say.
 * Returns 0, 1 invalid handle, 7 a name the parser does not know (also before it exists),
 * 1009 null name, or null buf with a size.
 */
ZSP_API int ZSP_GetParamText(int h, const char* name, char* buf, uint32_t size);

/*
 * Sets the key for encrypted payloads. kind ZSP_KEY_AES with 16/24/32 bytes; anything else gives 6.
 * Encrypted VOVU cannot be told from plain VOVU by its bytes: create the handle with
 * ZSP_STREAM_VOVU_ENCRYPTED. With recognition pending the key is kept (0) and handed to the
 * parser when it is created (a format that takes no key drops it). The key is wiped from memory
 * when replaced or when the handle goes.
 * Returns 0, 1, 6, 13 no memory, 1009 null key.
 */
ZSP_API int ZSP_SetDecryptKey(int h, int kind, const uint8_t* key, uint32_t len);

/*
 * Why the parsers turn input down: one line per rejected field, naming the field, its value and
 * the bound it broke ("TS PMT section_length 1030 > 1021", "PES PTS marker bits 0x20 not set"),
 * at level ZSP_LOG_DEBUG. Process-wide, for every handle. With a callback installed every line
 * goes to it (from the thread that fed the handle, one line at a time; the callback must not call
 * ZSP_SetLogCallback). Without one (cb null, the default) the lines go to stderr when
 * VORTA_LOG_LEVEL is 1 or 2 at load, as the SDK's debug log, else nowhere, at no cost.
 */
#define ZSP_LOG_DEBUG 2
typedef void (*ZSP_LOG_CB)(int level, const char* line, void* user);
ZSP_API void ZSP_SetLogCallback(ZSP_LOG_CB cb, void* user);

#ifdef __cplusplus
}
#endif

#endif /* ZSTREAMPARSER_H */
