// The packaging of the streams the extension handles: the provider type a stream gets from the
// vendor code of its first frame, the vendor names handed out with its data, the 40-byte vendor
// header and the rules that take it, and the VOVU wrap of a fragment packet, off the data.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ExtVocabulary.h"

// The provider type of a parsed stream from the vendor code of its first frame.
ProviderType ProviderTypeOfVendor(uint32_t nVendor);
// The provider type of reassembled H.264 fragments and of download and record files: vendor codes 1
// and 2 are hikvision, 0 the own format, 85 type 10, any other code stays itself.
ProviderType FileProviderTypeOfVendor(uint32_t nVendor);

// The vendor name stream data are handed out under (the application's stream data callback).
const char* VendorNameOfProvider(ProviderType t);
// The vendor name of a whole received block handed out as a stream's header, and of the pieces a
// download or record file is written with: "TS" for every type without a name of its own.
const char* BlockVendorNameOfProvider(ProviderType t);

// The 40-byte vendor header of a hikvision stream ("IMKH" or "4HKH" first).
constexpr uint32_t kHikHeaderLen = 40;
// The header given to the player, and written into files, for a hikvision stream whose frames carry
// none of their own.
extern const uint8_t kHikHeaderTemplate[kHikHeaderLen];
// The data start with a 40-byte hikvision header.
bool StartsWithHikHeader(const uint8_t* p, uint32_t nLen);
// Removes every embedded 40-byte vendor header from data[0..len); copies (into `copy`) only when
// one is found. Returns the data to use; nLen is shortened accordingly.
const uint8_t* StripEmbeddedHikHeaders(const uint8_t* pData, uint32_t& nLen, std::vector<uint8_t>& copy);

// The buffer every stream parser of the extension is created with (live, playback, downloads,
// record files, the file cut).
constexpr uint32_t kParserBufSize = 0x100000;

// A transport stream of provider type 3 goes to the player in pieces of this size.
constexpr uint32_t kTsPacketLen = 188;

// A fragment packet may come wrapped in a VOVU frame (32 header bytes before it, 8 trailer bytes after):
// pPacket / nPacketLen name the packet inside. False for a wrapped block too short to hold one.
bool UnwrapFragmentPacket(const uint8_t* pData, uint32_t nLen, const uint8_t*& pPacket, uint32_t& nPacketLen);
