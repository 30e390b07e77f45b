// The media data path: blocks from the core SDK -> frames -> the stream's player.
#pragma once

#include <cstdint>
#include <vector>

#include "PlayInfo.h"
#include "ZStreamParser.h"

class CPDLLVortaExt;

// Source buffer sizes of the player in real-time and file mode.
constexpr uint32_t kSourceBufRealtime = 0xA00000;
constexpr uint32_t kSourceBufFile = 0x61A8000;
// Flow control: pause the core stream at or below this much free source buffer, resume above the other.
constexpr uint32_t kFlowPauseFree = 51200000;
constexpr uint32_t kFlowResumeFree = 81920000;
constexpr uint32_t kParserBufSize = 0x100000;
constexpr uint32_t kHikHeaderLen = 40;
constexpr uint32_t kTsPacketLen = 188;

// Header given to the player of a hikvision stream whose frames carry no header of their own.
extern const uint8_t kHikHeaderTemplate[kHikHeaderLen];
// The data start with a 40-byte hikvision header ("IMKH" or "4HKH").
bool StartsWithHikHeader(const uint8_t* p, uint32_t nLen);

// Devices of this type send H.264 fragments (FU-A / STAP-A packets) instead of whole frames.
constexpr uint32_t kDeviceTypeFragments = 18;
// A fragment packet may come wrapped in a VOVU frame (32 header bytes before it, 8 trailer bytes after):
// pPacket / nPacketLen name the packet inside. False for a wrapped block too short to hold one.
bool UnwrapFragmentPacket(const uint8_t* pData, uint32_t nLen, const uint8_t*& pPacket, uint32_t& nPacketLen);
// Removes every embedded 40-byte vendor header from data[0..len); copies (into `copy`) only when
// one is found. Returns the data to use; nLen is shortened accordingly.
const uint8_t* StripEmbeddedHikHeaders(const uint8_t* pData, uint32_t& nLen, std::vector<uint8_t>& copy);

// The media data callback given to every stream the extension opens in the core SDK; pUser is the
// extension object. 0 handled, -1 not handled (unknown stream, no port, parser failure or bad input).
int32_t MediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                          const uint8_t* pData, int32_t nDataLen, void* pUser);

// One parsed frame: fixes the provider type, opens the player on the first frame, feeds it.
// Runs under the play registry mutex.
void PlayFrameEx(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                 PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt);
// One reassembled H.264 frame of a type-18 device (pBlock is the packet that completed it).
void PlayFrame(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
               PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt);

// Back-pressure for playback: pauses the core stream when the player's source buffer fills up and
// resumes it once it has drained. Does nothing without a player.
void FlowControl(int32_t nPDLLHandle, int32_t nSeq, PlayInfo* pInfo, uint32_t nBlockLen);

// Provider type of a stream from the vendor code of its first frame, and the name callbacks get.
int32_t ProviderTypeOfVendor(uint32_t nVendor);
const char* VendorNameOfProvider(int32_t nProviderType);
