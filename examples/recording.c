/*
 * recording - records a live view into files while it plays.
 *
 *   recording [OUTDIR]     writes OUTDIR/recording.flv and OUTDIR/recording.vovu
 *
 * Opens the live stream of cam-101 into a window and, once its first frame has arrived, records it
 * for about two seconds in two ways at once: through the format converter into an FLV file
 * (VORTA_StartRecordToFLV) and by the stream's player as the stream's own bytes (VORTA_StartRecord).
 * Then it reads both files back: the FLV tags (an H.264 decoder configuration first, key pictures,
 * G.711 sound, time stamps that go forward and span the time recorded) and, with the stream parser,
 * the pictures of the stream file. Exits 1 when a check fails.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <Vorta_Ext.h>
#include <vwin/Windows.h>

#include "common/vorta_example.h"

#define CAMERA "cam-101"
#define RECORD_MS 2000

static atomic_int s_nFirstFrames;

static void OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId, uint32_t nCameraIdLen,
                         int32_t nMediaType, int32_t nProviderType, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)szCameraId, (void)nCameraIdLen, (void)nMediaType, (void)nProviderType;
    (void)pUser;
    atomic_fetch_add(&s_nFirstFrames, 1);
}

static int FirstFrame(void* p)
{
    (void)p;
    return atomic_load(&s_nFirstFrames) > 0;
}

/* What the tags of an FLV file hold. */
typedef struct FlvSummary {
    int bHeader;       /* "FLV", version 1, with audio and video */
    int bConfigFirst;  /* the first video tag is the H.264 decoder configuration */
    int nPictures;     /* H.264 picture tags */
    int nKeys;         /* of them key pictures */
    int nAlawTags;     /* G.711 A-law sound tags */
    int nBackwards;    /* video tags stamped before the one before */
    uint32_t nFirstMs; /* time stamp of the first picture */
    uint32_t nLastMs;  /* of the last */
    int bTruncated;    /* a tag runs past the end of the file */
} FlvSummary;

static uint32_t Be24(const uint8_t* p)
{
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

static FlvSummary ReadFlv(const uint8_t* p, int64_t n)
{
    FlvSummary s;
    memset(&s, 0, sizeof s);
    if (n < 13 || memcmp(p, "FLV\x01", 4) != 0) return s;
    s.bHeader = (p[4] & 0x05) == 0x05 && p[8] == 9;
    int videoTags = 0;
    /* header (9 bytes), then per tag: the size of the tag before (4), the tag header (11), its data */
    for (int64_t off = 13; off < n; off += 4) {
        if (off + 11 > n) {
            s.bTruncated = 1;
            break;
        }
        const uint8_t* tag = p + off;
        const uint32_t size = Be24(tag + 1);
        const uint32_t stamp = Be24(tag + 4) | (uint32_t)tag[7] << 24;
        if (off + 11 + size > n) {
            s.bTruncated = 1;
            break;
        }
        const uint8_t* data = tag + 11;
        if (tag[0] == 9 && size >= 2 && (data[0] & 0x0F) == 7) { /* video, H.264 */
            if (videoTags++ == 0) s.bConfigFirst = data[1] == 0;
            if (data[1] == 1) {
                if (s.nPictures > 0 && stamp < s.nLastMs) ++s.nBackwards;
                if (s.nPictures++ == 0) s.nFirstMs = stamp;
                s.nLastMs = stamp;
                if ((data[0] >> 4) == 1) ++s.nKeys;
            }
        } else if (tag[0] == 8 && size >= 1 && (data[0] >> 4) == 7) { /* sound, G.711 A-law */
            ++s.nAlawTags;
        }
        off += 11 + size;
    }
    return s;
}

int main(int argc, char** argv)
{
    const int32_t h = ex_start("recording", argc, argv);
    if (!h) return 1;
    VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, NULL);
    HWND wnd = VWIN_CreateWindow(352, 288);
    VORTA_REALPLAY_REQUEST req;
    memset(&req, 0, sizeof req);
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", CAMERA);
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    int32_t seq = 0;
    const int32_t r = VORTA_StartRealplay(h, &seq, &req, wnd, 5000);
    char flv[512], raw[512];
    ex_path(flv, sizeof flv, "recording.flv");
    ex_path(raw, sizeof raw, "recording.vovu");
    remove(flv);
    remove(raw);
    if (ex_check(r == 0, "VORTA_StartRealplay(%s) = %d", CAMERA, r)) {
        /* Recording through the player needs the player, which the first frame creates. */
        ex_check(ex_wait_until(FirstFrame, NULL, 5000), "first frame arrived");
        /* Both recordings run at least from the starts' return to the stops' call (the inner
         * time) and at most from the starts' call to the stops' return (the outer time). */
        const int64_t t0 = ex_now_ms();
        const int32_t rf = VORTA_StartRecordToFLV(h, seq, flv);
        const int32_t rr = VORTA_StartRecord(h, seq, raw, 0);
        ex_check(rf == 0 && rr == 0, "VORTA_StartRecordToFLV = %d, VORTA_StartRecord = %d", rf, rr);
        const int64_t t1 = ex_now_ms();
        ex_sleep_ms(RECORD_MS);
        const int64_t t2 = ex_now_ms();
        const int32_t sf = VORTA_StopRecordToFLV(h, seq);
        const int32_t sr = VORTA_StopRecord(h, seq);
        const int64_t innerMs = t2 - t1, outerMs = ex_now_ms() - t0;
        ex_check(sf == 0 && sr == 0, "VORTA_StopRecordToFLV = %d, VORTA_StopRecord = %d after %lld ms", sf, sr,
                 (long long)outerMs);
        VORTA_StopRealplayBySeq(h, seq, 5000);

        int64_t size = 0;
        uint8_t* data = ex_read_file(flv, &size);
        const FlvSummary s = data ? ReadFlv(data, size) : (FlvSummary){0};
        free(data);
        const uint32_t spanMs = s.nLastMs - s.nFirstMs;
        ex_check(s.bHeader && !s.bTruncated && s.bConfigFirst, "%s: an FLV file of %lld bytes, H.264 configured first",
                 flv, (long long)size);
        ex_check(s.nKeys > 0 && s.nBackwards == 0 && s.nAlawTags > 0,
                 "%d pictures (%d key pictures) in time order, %d G.711 sound tags", s.nPictures, s.nKeys, s.nAlawTags);
        /* The recording starts at a key picture (at most a second after the start) and runs until the stop. */
        ex_check(s.nPictures >= 10 && spanMs + 1200 >= innerMs && spanMs <= outerMs + 200 &&
                     s.nPictures * 40 >= (int)spanMs,
                 "the pictures span %u ms of the %lld ms recorded", spanMs, (long long)innerMs);
        int pictures = 0, keys = 0;
        double seconds = 0;
        ex_count_pictures(raw, &pictures, &keys, &seconds);
        ex_check(pictures * 40 + 1200 >= innerMs && pictures * 40 <= outerMs + 400 && keys > 0,
                 "%s: the stream parser reads %d pictures (%d key pictures) over %.1f s", raw, pictures, keys, seconds);
    }
    VWIN_DestroyWindow(wnd);
    return ex_finish(h);
}
