// LumoPlayer.h - the player library: one CLumoPlayer decodes and renders one stream.
//
// A player is created per stream on a port number (the port only names the player in callbacks),
// fed with stream data (openStream + inputData) or given a local file (openFile), and rendered into a
// window of the Windows layer with play(). Every method returns non-zero on success and 0 on failure
// unless its comment says otherwise. Deleting the player (virtual destructor) stops everything it runs.
//
// Formats: the data fed is split into frames by the stream parser, which recognises the format from the
// bytes themselves (own VOVU frames, MPEG-2 program and transport streams, also "IMKH"-headed program
// streams, H.264/H.265 elementary streams), whatever the provider type. Provider type 2 streams come as
// program-stream packs (their 40-byte "IMKH" header is openStream's header), provider type 3 as transport
// stream data, possibly fed in 188-byte pieces. Video H.264, H.265, MPEG-4 and MPEG-2, audio G.711
// A-law/u-law, AAC and MPEG audio are decoded.
//
// Threads and locks (what callers may rely on):
//  - Every method may be called from any thread, also from inside any callback of the same player.
//  - No method except stop(), closeStream(), closeFile() and the destructor waits for the player's own
//    threads; those may therefore be called while the caller holds a mutex that a callback takes.
//  - No callback is ever called while the player holds a lock that stop(), closeStream(), closeFile() or
//    the destructor waits for.
//  - stop(), closeStream(), closeFile() and the destructor, called from another thread, return only when
//    the player's threads have ended and none of its callbacks runs any more.
//  - stop() (or closeStream/closeFile) called from inside one of the player's own callbacks does not
//    wait for itself: it asks the engine to end and returns 1; the engine calls no further callback
//    once the current one returns. Deleting a player from inside its own callback is not allowed.
//  - The playback engine is one thread per playing player (started by play(), ended by stop()); audio
//    capture (OpenAudioRecord) runs on a capture thread of its own.
//
// Settings read from the environment (all optional):
//  - VORTA_DECODE_THREADS: slice threads of each player's video decoder. Unset: one for pictures below
//    1280 x 720 (one player per stream, many streams), and for larger pictures the cores the process may
//    run on, at most 8; they decode the slices of one picture at the same time and add no delay.
//  - VORTA_AUDIO_DEVICE: ALSA device name for sound output ("none" or unset: a null sink that only meters
//    the level; sound output never needs a device).
//  - VORTA_AUDIO_SOURCE: capture source for OpenAudioRecord: an ALSA device as "alsa:NAME", a PCM WAV
//    file path (looped, resampled to the capture rate), or "tone:HZ" (a generated sine tone); unset: the default ALSA
//    input device when one opens, else "tone:440". Capture is paced in real time.

#pragma once

#include <cstdint>

#include <vwin/Windows.h>

#define LUMO_API __attribute__((visibility("default")))

// Open modes of setStreamOpenMode.
#define STREAME_REALTIME 0  // present frames as they arrive, no buffering beyond the frame being decoded
#define STREAME_FILE 1      // pace by time stamps; speed, direction, pause and steps apply

// Source buffer sizes the extension uses with openStream.
#define LUMO_SOURCE_BUFFER_REALTIME 0xA00000u
#define LUMO_SOURCE_BUFFER_FILE 0x61A8000u

// Picture formats of getPic.
#define LUMO_PIC_BMP 0   // 32-bit BMP (54-byte header, then width * height B G R A pixels)
#define LUMO_PIC_JPEG 1  // baseline JPEG, coded coarser when the finest quality does not fit the buffer
#define LUMO_PIC_I420 2  // raw planar YUV 4:2:0 as LUMO_FRAME_I420

// Query types of queryPlayInfo.
#define LUMO_QUERY_FRAME_DATETIME                                                                                      \
    1                               // 6 x int32: year, month (1-12), day, hour, minute, second of the
                                    // picture on screen, as its container states them (fails for a
                                    // container that states no date, e.g. transport streams)
#define LUMO_QUERY_PICTURE_SHOWN 2  // 1 x int32: 1 once a picture has been presented since open, else 0
#define LUMO_QUERY_FRAME_TIME 4     // 1 x uint32: time stamp (ms) of the picture on screen, 0 before any
#define LUMO_QUERY_SOUND_LEVEL 5    // 1 x int32: peak level 0..32767 of the last sound block played
#define LUMO_QUERY_INPUT_DONE                                                                                          \
    6  // 1 x int32: 1 once the engine has taken every byte fed and played (or
       // recorded) every frame of them, after inputEnd the held ones too

// Recording types of startRecord.
#define LUMO_RECORD_RAW 0  // the stream bytes exactly as fed to inputData (or read from the file)
#define LUMO_RECORD_AVI                                                                                                \
    1  // the video in an AVI file, from the next key frame, with G.711 sound when the
       // stream carried some before that key frame

// Frame types in LUMO_FRAME_INFO::nType.
// decoded picture, planar YUV 4:2:0 (Y, then U, then V, no padding) at the stream's own size: Y width x
// height, U and V (width + 1) / 2 x (height + 1) / 2 each (width * height * 3 / 2 bytes for even sizes);
// pictures coded 4:2:2, 4:4:4 or with more than 8 bits are converted to it
#define LUMO_FRAME_I420 3
#define LUMO_FRAME_AUDIO8 100   // decoded audio, 8-bit unsigned PCM
#define LUMO_FRAME_AUDIO16 101  // decoded audio, 16-bit signed little-endian PCM, interleaved

// Rectangle of setDisplayRegion, in pixels of the decoded picture; right and bottom are exclusive.
typedef struct tagLUMORECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} LUMORECT;

// Frame information handed to the decode callbacks. The first five 32-bit values are fixed in this order
// (callers copy exactly these five); the rest may grow at the end.
typedef struct tagLUMO_FRAME_INFO {
    int32_t nWidth;      // picture width in pixels (0 for audio)
    int32_t nHeight;     // picture height in pixels (0 for audio)
    int32_t nStamp;      // time stamp of the frame in milliseconds, as the stream states it
    int32_t nType;       // LUMO_FRAME_I420, LUMO_FRAME_AUDIO8 or LUMO_FRAME_AUDIO16
    int32_t nFrameRate;  // video: frames per second; audio: samples per second
    uint32_t nFrameNum;  // count of frames of this kind handed out since open, from 0
    int32_t nChannels;   // audio channels (0 for video)
    int32_t nKeyFrame;   // video: 1 for a picture decoded from a key frame
} LUMO_FRAME_INFO;

// Decode callback: a decoded picture (buffer = I420 picture of nSize bytes) or decoded audio.
// Runs on the player's engine thread.
typedef void (*LumoDecCallBack)(int32_t nPort, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pFrameInfo,
                                void* pUser, int32_t nReserved);
// Draw callback: after each picture was drawn into the window, with a device context of that window
// (valid during the call only). Runs on the engine thread.
typedef void (*LumoDrawCallBack)(int32_t nPort, HDC hDc, void* pUser);
// IVS callback: a data frame carrying intelligent-analysis data (data kinds 12 and 13 of the stream
// parser). nType 5: analytics objects (kind 12), nType 6: analytics rules (kind 13); nCount: analytics blocks in the
// buffer (at least 1); nReserved is 0.
typedef void (*LumoIvsCallBack)(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser,
                                int32_t nReserved);
// Demux callback: one demultiplexed frame (its elementary data, vendor header removed). nValue1 is the
// frame type (1 video, 2 audio, 3 data), nValue2 its time stamp in milliseconds.
typedef void (*LumoDemuxCallBack)(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2,
                                  void* pUser);
// Audio capture callback: one block of captured PCM of the frame length given to OpenAudioRecord.
// Runs on the player's capture thread, in capture order, at real-time pace.
typedef void (*LumoAudioCaptureCallBack)(const char* pData, int32_t nLen, void* pUser);
// File-end callback: a local file reached its end (forward: after its last frame; backward: at its first
// frame). Called once per reaching of the end; a jump or a change of direction arms it again.
typedef void (*LumoFileEndCallBack)(int32_t nPort, void* pUser);
// File-time callback: begin and end time of the opened local file, seconds since 1970: the calendar time
// of its first and last frame that state a date, taken as local time (filler and other frames without a
// date do not count; 0 and 0 when no frame states one).
typedef void (*LumoFileTimeCallBack)(int32_t nPort, int64_t nBeginTime, int64_t nEndTime, void* pUser);

// The operations of a player. CLumoPlayer forwards every method to one backend, made by the
// process-wide backend factory when the player is constructed: the FFmpeg engine by default, a scripted
// backend in unit tests (LumoPlayerScript.h). Methods have the meaning documented on CLumoPlayer.
class ILumoPlayerBackend {
public:
    virtual ~ILumoPlayerBackend() = default;

    virtual int32_t setStreamOpenMode(int32_t nMode) = 0;
    virtual int32_t openStream(const void* pHeader, uint32_t nHeaderLen, uint32_t nBufSize) = 0;
    virtual int32_t closeStream() = 0;
    virtual int32_t inputData(const void* pData, uint32_t nLen) = 0;
    virtual uint32_t getSourceBufferRemain() = 0;
    virtual int32_t setWholeFrameInput(int32_t bWhole) = 0;
    virtual int32_t inputEnd() = 0;
    virtual int32_t openFile(const char* szPath) = 0;
    virtual int32_t closeFile() = 0;
    virtual int32_t play(HWND hWnd) = 0;
    virtual int32_t stop() = 0;

    virtual int32_t SetVisibleDecCallBack(LumoDecCallBack pfn, void* pUser) = 0;
    virtual int32_t SetDecCallBackEx(LumoDecCallBack pfn, void* pUser) = 0;
    virtual int32_t registerDrawFun(LumoDrawCallBack pfn, void* pUser) = 0;
    virtual int32_t setIVSCallBack(LumoIvsCallBack pfn, void* pUser) = 0;
    virtual int32_t SetDemuxCallBack(LumoDemuxCallBack pfn, void* pUser) = 0;
    virtual int32_t setFileEndCallBack(LumoFileEndCallBack pfn, void* pUser) = 0;
    virtual int32_t SetFileTimeDoneCallBack(LumoFileTimeCallBack pfn, void* pUser) = 0;

    virtual int32_t OpenAudioRecord(LumoAudioCaptureCallBack pfn, int32_t nBits, int32_t nSampleRate, int32_t nFrameLen,
                                    int32_t nFrameLen2, void* pUser) = 0;
    virtual int32_t CloseAudioRecord() = 0;
    virtual int32_t openSound() = 0;
    virtual int32_t closeSound() = 0;
    virtual int32_t openSoundShare() = 0;
    virtual int32_t closeSoundShare() = 0;
    virtual uint16_t getVolume() = 0;
    virtual int32_t setVolume(uint16_t nVolume) = 0;
    virtual int32_t ChooseAudio(int32_t nChannel, int32_t bEnable) = 0;
    virtual int32_t GetAudioChooseState(int32_t nChannel, int32_t* pState) = 0;
    virtual int32_t GetAudioChannels(uint32_t* pChannels) = 0;

    virtual int32_t getColor(int32_t nRegion, int32_t* pBrightness, int32_t* pContrast, int32_t* pSaturation,
                             int32_t* pHue) = 0;
    virtual int32_t setColor(int32_t nRegion, int32_t nBrightness, int32_t nContrast, int32_t nSaturation,
                             int32_t nHue) = 0;
    virtual int32_t getPictureSize(int32_t* pWidth, int32_t* pHeight) = 0;
    virtual int32_t getPic(void* pBuf, uint32_t nBufSize, uint32_t* pPicLen, int32_t nFormat) = 0;
    virtual int32_t GetRealFrameBitRate(double* pBitRate) = 0;
    virtual int32_t setDisplayRegion(int32_t nRegion, const LUMORECT* pRect, HWND hWnd, int32_t bEnable) = 0;
    virtual int32_t queryPlayInfo(int32_t nType, void* pBuf, int32_t nBufLen, int32_t* pOutLen) = 0;
    virtual int32_t EnableLargePicAdjustment(int32_t bEnable) = 0;

    virtual int32_t Pause(int32_t bPause) = 0;
    virtual int32_t fast() = 0;
    virtual int32_t slow() = 0;
    virtual int32_t SetPlayDirection(int32_t nDirection) = 0;
    virtual int32_t playOneByOne() = 0;
    virtual int32_t playOneByOneBack() = 0;
    virtual double getPlayPos() = 0;
    virtual int32_t setPlayPos(double fPos) = 0;
    virtual uint32_t getPlayedTime() = 0;
    virtual uint32_t GetPlayedTimeEx() = 0;
    virtual int32_t SetPlayedTimeEx(uint32_t nMilliseconds) = 0;
    virtual uint32_t GetFileTime() = 0;

    virtual int32_t startRecord(const char* szFile, int32_t nType) = 0;
    virtual int32_t stopRecord() = 0;
};

// Makes the backend of a new player; returns null when it cannot (the player then fails every call).
typedef ILumoPlayerBackend* (*LumoBackendFactory)(int32_t nPort, int32_t nProviderType);

// Replaces the process-wide backend factory used by players constructed from now on; null restores the
// FFmpeg engine. Returns the factory that was in place. Players already constructed keep their backend.
extern "C" LUMO_API LumoBackendFactory LumoPlayer_SetBackendFactory(LumoBackendFactory pfn);
// The FFmpeg engine's factory (the default).
extern "C" LUMO_API ILumoPlayerBackend* LumoPlayer_CreateEngine(int32_t nPort, int32_t nProviderType);

class LUMO_API CLumoPlayer {
public:
    // nPort names the player in every callback; nProviderType is the maker of the stream format
    // (1 own format, 2 "IMKH"-headed program stream, 3 transport stream, others: recognised from data).
    CLumoPlayer(int32_t nPort, int32_t nProviderType);
    // Stops the engine and capture threads (waits for them, see the thread rules above), closes the
    // stream or file, finishes a recording and frees everything.
    virtual ~CLumoPlayer();

    CLumoPlayer(const CLumoPlayer&) = delete;
    CLumoPlayer& operator=(const CLumoPlayer&) = delete;

    int32_t GetPort() const { return m_nPort; }

    // --- Source: stream data or a local file ---------------------------------------------------------
    // STREAME_REALTIME (0) or STREAME_FILE (1); before openStream. 0 for another value.
    int32_t setStreamOpenMode(int32_t nMode);
    // Opens the source buffer. pHeader/nHeaderLen: the stream's header as the first frame gave it (may be
    // null/0); it is kept, not fed: the parser recognises the data that follow by themselves. nBufSize:
    // the most bytes that may wait in the source buffer; it grows on demand, it is not reserved.
    // 0 when a stream or file is already open or nBufSize is 0.
    int32_t openStream(const void* pHeader, uint32_t nHeaderLen, uint32_t nBufSize);
    // Ends the engine (as stop) and drops the source buffer, the parser and the decoders.
    int32_t closeStream();
    // Appends nLen bytes to the source buffer (copied). 0 when no stream is open, the arguments are null/0,
    // or the bytes waiting would exceed the buffer size: the data is then refused whole, nothing is kept.
    // Any piece size is taken. In real-time mode a stream fed one whole frame per call (as the stream
    // parser cuts them: each call begins a frame) has each PS, TS or elementary stream frame decoded as
    // soon as it is fed; fed in other pieces (a transport stream packet by packet, fixed chunks), a
    // frame of those formats is taken when the next one begins. VOVU frames are taken when complete.
    int32_t inputData(const void* pData, uint32_t nLen);
    // Bytes in the source buffer not yet taken by the engine's parser.
    uint32_t getSourceBufferRemain();
    // The caller feeds one whole frame per inputData call (frames a stream parser cut, as the
    // extension's media path feeds them): in real-time mode each PS, TS or elementary stream frame is
    // then taken with the call that carries it from the very first one, instead of after two calls
    // that each began a frame. Set after setStreamOpenMode; stays until changed. A frame of those
    // formats that does not end on a packet boundary still waits for the next one.
    int32_t setWholeFrameInput(int32_t bWhole);
    // The stream's input has ended (a playback or download reached its end): once the bytes fed so
    // far are taken, the frame the parser holds until the next one begins (PS, TS, elementary
    // streams) is handed out too. Data fed afterwards start a new end. 0 when no stream is open.
    int32_t inputEnd();
    // Opens a local file (any format the stream parser recognises) in file mode and indexes its frames
    // (time range, key frames). 0 when it cannot be read or holds no frame.
    int32_t openFile(const char* szPath);
    int32_t closeFile();

    // --- Presentation -------------------------------------------------------------------------------
    // Starts the engine (if not running) and renders into hWnd (null: no window). May be called again at
    // any time to change the window. 0 when no stream or file is open. File mode paces pictures by
    // their time stamps while a window or sound is open; without either (decode callbacks only, a
    // conversion) frames are taken as fast as they come. 0 also while another thread is inside stop().
    int32_t play(HWND hWnd);
    // Ends the engine thread and audio capture (waiting for both, see the thread rules above); the
    // stream stays open and play() may start the engine again.
    int32_t stop();

    // --- Callbacks (null function removes; all but the capture callback run on the engine thread) -----
    // Decoded pictures (I420) to pfn; the picture is still drawn when a window is set.
    int32_t SetVisibleDecCallBack(LumoDecCallBack pfn, void* pUser);
    // As SetVisibleDecCallBack, and decoded audio blocks too (LUMO_FRAME_AUDIO8/16).
    int32_t SetDecCallBackEx(LumoDecCallBack pfn, void* pUser);
    int32_t registerDrawFun(LumoDrawCallBack pfn, void* pUser);
    int32_t setIVSCallBack(LumoIvsCallBack pfn, void* pUser);
    int32_t SetDemuxCallBack(LumoDemuxCallBack pfn, void* pUser);
    int32_t setFileEndCallBack(LumoFileEndCallBack pfn, void* pUser);
    // Called once the file's time range is known: at the end of openFile, or at once on the calling
    // thread when the file is already open.
    int32_t SetFileTimeDoneCallBack(LumoFileTimeCallBack pfn, void* pUser);

    // --- Sound ----------------------------------------------------------------------------------------
    // Starts capturing nBits (8 or 16) PCM at nSampleRate Hz (mono), delivering blocks of nFrameLen bytes
    // (nFrameLen2 is not used; callers pass the frame length twice) to pfn on a capture thread.
    // Returns 1 when capture was opened (also when it already was), 0 on bad arguments or no source.
    int32_t OpenAudioRecord(LumoAudioCaptureCallBack pfn, int32_t nBits, int32_t nSampleRate, int32_t nFrameLen,
                            int32_t nFrameLen2, void* pUser);
    // Ends capture: no capture callback starts after it returns (one already running may finish; it is
    // not waited for). 1 when capture was open, else 0.
    int32_t CloseAudioRecord();
    // Decodes the stream's audio to the sound output (exclusive: closes the sound of other players).
    int32_t openSound();
    int32_t closeSound();
    // As openSound/closeSound but shared: several players may sound at once.
    int32_t openSoundShare();
    int32_t closeSoundShare();
    // Volume 0..0xFFFF (default 0xFFFF).
    uint16_t getVolume();
    int32_t setVolume(uint16_t nVolume);
    // Audio channel choice: channel 0..channels-1 of the stream's audio (all chosen at first). 0 for a
    // channel out of range or before the audio's channel count is known.
    int32_t ChooseAudio(int32_t nChannel, int32_t bEnable);
    int32_t GetAudioChooseState(int32_t nChannel, int32_t* pState);
    int32_t GetAudioChannels(uint32_t* pChannels);

    // --- Picture --------------------------------------------------------------------------------------
    // Colour of region 0 (the only region): each value 0..128, 64 = unchanged (hue 64 = no rotation).
    int32_t getColor(int32_t nRegion, int32_t* pBrightness, int32_t* pContrast, int32_t* pSaturation, int32_t* pHue);
    int32_t setColor(int32_t nRegion, int32_t nBrightness, int32_t nContrast, int32_t nSaturation, int32_t nHue);
    // Size of the last decoded picture, or of the stream's pictures as the frames state it. 0 before
    // either is known.
    int32_t getPictureSize(int32_t* pWidth, int32_t* pHeight);
    // Writes the current picture into pBuf as nFormat (LUMO_PIC_BMP, LUMO_PIC_JPEG, LUMO_PIC_I420) and
    // its byte count into *pPicLen. Without a decoded picture it decodes from the last key frame. 0 when
    // there is no picture, the format is unknown or nBufSize is too small.
    int32_t getPic(void* pBuf, uint32_t nBufSize, uint32_t* pPicLen, int32_t nFormat);
    // Bit rate of the video data over the last second, bits per second.
    int32_t GetRealFrameBitRate(double* pBitRate);
    // Region 1..3: renders the sub-rectangle pRect of the picture into hWnd as well while bEnable is set;
    // bEnable 0 ends it (pRect/hWnd may then be null). 0 for an empty rectangle or region out of range.
    int32_t setDisplayRegion(int32_t nRegion, const LUMORECT* pRect, HWND hWnd, int32_t bEnable);
    // Writes the value of nType (LUMO_QUERY_*) into pBuf, its size into *pOutLen. 0 for an unknown type,
    // a buffer too small, or no value yet (type 1 before any picture).
    int32_t queryPlayInfo(int32_t nType, void* pBuf, int32_t nBufLen, int32_t* pOutLen);
    // On (default): pictures over 2 megapixels are scaled with a fast filter. Off: the smooth one.
    int32_t EnableLargePicAdjustment(int32_t bEnable);

    // --- File mode control ----------------------------------------------------------------------------
    // 1 pauses, 0 resumes (also ends single-step mode). In real-time mode a paused player keeps taking
    // (and recording) its data but shows nothing.
    int32_t Pause(int32_t bPause);
    // Speed steps around normal: fast doubles, slow halves; 1/16 .. 16 times normal. 0 at the limit.
    int32_t fast();
    int32_t slow();
    // 0 forward, 1 backward (decodes each group of pictures forward and presents it in reverse). Turned
    // backward, play goes on from the picture on screen: a fed stream first shows the held pictures of its
    // group before it and passes over the rest of that group the stream still brings.
    int32_t SetPlayDirection(int32_t nDirection);
    // Single steps (file mode): pause and present the next (previous) picture. Backward steps reach the
    // earlier pictures of a local file, or of the group of pictures a fed stream holds; 0 when there is
    // no picture to step to, and in real-time mode.
    int32_t playOneByOne();
    int32_t playOneByOneBack();
    // Position of a local file, 0.0 .. 1.0 by time (0.0 for a fed stream); setPlayPos jumps to the key
    // frame at or before it.
    double getPlayPos();
    int32_t setPlayPos(double fPos);
    // Played time from the start of the file or stream: seconds / milliseconds.
    uint32_t getPlayedTime();
    uint32_t GetPlayedTimeEx();
    // Jumps to a played time (local files). 0 beyond the file's end or for a fed stream.
    int32_t SetPlayedTimeEx(uint32_t nMilliseconds);
    // Length of the local file in seconds (0 for a fed stream).
    uint32_t GetFileTime();

    // --- Recording ------------------------------------------------------------------------------------
    // Writes what is fed (or played) from now on to szFile: LUMO_RECORD_RAW or LUMO_RECORD_AVI. The AVI
    // starts at the next key frame. 0 when a recording runs, the file cannot be created or the type is
    // unknown.
    int32_t startRecord(const char* szFile, int32_t nType);
    // Finishes the recording (AVI index and header written). 0 when none runs.
    int32_t stopRecord();

private:
    int32_t m_nPort;
    ILumoPlayerBackend* m_pBackend;
};
