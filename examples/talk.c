/*
 * talk - a voice talk with a camera, the operator's microphone replaced by a 1 kHz tone.
 *
 *   talk [OUTDIR]
 *
 * Starts a talk with cam-101 in G.711 A-law at 8 kHz. The player's audio capture reads the tone
 * (VORTA_AUDIO_SOURCE=tone:1000, set by the program), the extension frames and encodes what it
 * captures and hands it to the core SDK, which delivers it to the device; the emulator keeps what
 * the device received. The program reads that back, checks that it is a run of talk frames with the
 * A-law code, decodes it and measures the frequency the device hears, and checks that the device's
 * own voice arrived (the talk's first frame). Exits 1 when a check fails.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <Vorta_Ext.h>
#include <Vorta_Sim.h>

#include "common/vorta_example.h"

#define CAMERA "cam-101"
#define TONE_HZ 1000
#define RATE 8000
#define TALK_ALAW 2         /* audio type of the talk request */
#define FRAME_CODE_ALAW 14  /* encoding code in the talk frame header */
#define SAMPLES_JUDGED 4000 /* half a second of the device's hearing */

static atomic_int s_nTalkFirstFrames;

static void OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId, uint32_t nCameraIdLen,
                         int32_t nMediaType, int32_t nProviderType, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)szCameraId, (void)nCameraIdLen, (void)nProviderType, (void)pUser;
    if (nMediaType == 3) atomic_fetch_add(&s_nTalkFirstFrames, 1); /* media type 3: the device's voice */
}

/* G.711 A-law to linear 16-bit. */
static int16_t AlawSample(uint8_t a)
{
    a ^= 0x55;
    const int exponent = (a >> 4) & 7;
    int magnitude = ((a & 0x0F) << 4) + 8;
    if (exponent > 0) magnitude = (magnitude + 0x100) << (exponent - 1);
    return (int16_t)((a & 0x80) ? magnitude : -magnitude);
}

/* Talk frames: 00 00 01 F0, encoding code, 2, payload length (16-bit little-endian), payload.
 * Decodes the payloads into pSamples (at most nMax); -1 when the bytes are not such frames. */
static int DecodeTalkFrames(const uint8_t* p, int n, int16_t* pSamples, int nMax, int* pnFrames)
{
    int count = 0;
    *pnFrames = 0;
    for (int off = 0; off < n;) {
        if (n - off < 8 || memcmp(p + off, "\x00\x00\x01\xF0", 4) != 0 || p[off + 4] != FRAME_CODE_ALAW ||
            p[off + 5] != 2)
            return -1;
        const int len = p[off + 6] | p[off + 7] << 8;
        if (off + 8 + len > n) return -1;
        for (int i = 0; i < len && count < nMax; ++i) pSamples[count++] = AlawSample(p[off + 8 + i]);
        off += 8 + len;
        ++*pnFrames;
    }
    return count;
}

/* The tone's frequency from its rising zero crossings (interpolated between samples). */
static double Frequency(const int16_t* s, int n)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = 1; i < n; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = i - 1 + (double)-s[i - 1] / (double)(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * (double)RATE / (last - first) : 0;
}

int main(int argc, char** argv)
{
    char tone[32];
    snprintf(tone, sizeof tone, "tone:%d", TONE_HZ);
    setenv("VORTA_AUDIO_SOURCE", tone, 1);
    const int32_t h = ex_start("talk", argc, argv);
    if (!h) return 1;
    VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, NULL);
    VSIM_ClearCaptures();

    VORTA_TALK_REQUEST req;
    memset(&req, 0, sizeof req);
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", CAMERA);
    req.nAudioType = TALK_ALAW;
    req.nAudioBit = 16;
    req.nSampleRate = RATE;
    int32_t seq = 0;
    const int32_t r = VORTA_StartTalk(h, &seq, &req, 5000);
    if (ex_check(r == 0, "VORTA_StartTalk(%s, A-law, %d Hz) = %d, seq %d", CAMERA, RATE, r, seq)) {
        /* What reached the device: the audio send callback's bytes, kept under the login handle. */
        static uint8_t sent[65536];
        static int16_t samples[32768];
        int32_t total = 0, blocks = 0;
        int frames = 0, nSamples = 0;
        const int64_t end = ex_now_ms() + 10000;
        while (nSamples < SAMPLES_JUDGED + 800 && nSamples >= 0 && ex_now_ms() < end) {
            ex_sleep_ms(20);
            VSIM_GetAudioSent(h, sent, sizeof sent, &total, &blocks);
            nSamples = DecodeTalkFrames(sent, total < (int32_t)sizeof sent ? total : (int32_t)sizeof sent, samples,
                                        32768, &frames);
        }
        const int32_t rstop = VORTA_StopTalkBySeq(h, seq, 5000);
        ex_check(nSamples >= SAMPLES_JUDGED + 800, "the device received %d bytes in %d talk frames (%d samples)", total,
                 frames, nSamples);
        /* the first samples may be the capture's start; the last half second is judged */
        const double hz =
            nSamples >= SAMPLES_JUDGED ? Frequency(samples + nSamples - SAMPLES_JUDGED, SAMPLES_JUDGED) : 0;
        ex_check(hz > TONE_HZ * 0.99 && hz < TONE_HZ * 1.01,
                 "the device hears a tone of %.1f Hz (the microphone: %d Hz)", hz, TONE_HZ);
        ex_check(atomic_load(&s_nTalkFirstFrames) == 1,
                 "the device's voice arrived (first talk frame reported %d time(s))", atomic_load(&s_nTalkFirstFrames));
        ex_check(rstop == 0, "VORTA_StopTalkBySeq = %d", rstop);
    }
    return ex_finish(h);
}
