/*
 * Turns a stream's vendor code into a provider type and name, and takes vendor headers and wraps
 * off received bytes. The functions keep no state between calls. Where nothing has to be cut out
 * of the middle they return pointers into the caller's data, which must outlive the result.
 */
#include "stream/Packaging.h"

#include <cstring>

namespace {

constexpr uint32_t kVovuWrapHead = 32;
constexpr uint32_t kVovuWrapTail = 8;

// The names of the types that have one; szOther for the rest.
const char* VendorName(ProviderType t, const char* szOther)
{
    switch (t) {
        case ProviderType::kOwn: return "zentro";
        case ProviderType::kHikvision: return "hikvision";
        case ProviderType::kH3c: return "h3c";
        default: return szOther;
    }
}

}  // namespace

// Code 2 has a type of its own here, while FileProviderTypeOfVendor counts it as hikvision; an
// unlisted code falls back to the own format.
ProviderType ProviderTypeOfVendor(uint32_t nVendor)
{
    switch (nVendor) {
        case 1: return ProviderType::kHikvision;
        case 2: return ProviderType::kVendor4;
        case 3: return ProviderType::kH3c;
        case 85: return ProviderType::kVendor10;
        default: return ProviderType::kOwn;
    }
}

ProviderType FileProviderTypeOfVendor(uint32_t nVendor)
{
    switch (nVendor) {
        case 0: return ProviderType::kOwn;
        case 1:
        case 2: return ProviderType::kHikvision;
        case 85: return ProviderType::kVendor10;
        // The number is kept, so the result need not be a named enumerator; VendorName covers that
        // with its default.
        default: return static_cast<ProviderType>(nVendor);
    }
}

const char* VendorNameOfProvider(ProviderType t)
{
    return VendorName(t, "zentro");
}

const char* BlockVendorNameOfProvider(ProviderType t)
{
    return VendorName(t, "TS");
}

const uint8_t kHikHeaderTemplate[kHikHeaderLen] = {0x49, 0x4D, 0x4B, 0x48, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00,
                                                   0x01, 0x00, 0x21, 0x72, 0x01, 0x10, 0x80, 0x3E, 0x00, 0x00,
                                                   0x80, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

bool StartsWithHikHeader(const uint8_t* p, uint32_t nLen)
{
    // Only the first four bytes are compared, so a caller that steps over the whole header has to
    // check the length itself.
    return p != nullptr && nLen >= 4 && (std::memcmp(p, "IMKH", 4) == 0 || std::memcmp(p, "4HKH", 4) == 0);
}

// One pass; a header is removed where at least one byte follows it; the bytes after a removed one
// are tested again from the same position, so headers in a row all go.
const uint8_t* StripEmbeddedHikHeaders(const uint8_t* pData, uint32_t& nLen, std::vector<uint8_t>& copy)
{
    constexpr uint32_t kMinTail = kHikHeaderLen + 1;
    uint32_t r = 0;
    // Find the first header without copying anything.
    while (nLen - r >= kMinTail && !StartsWithHikHeader(pData + r, nLen - r)) ++r;
    // No header with a byte behind it: the input goes back as it came, nLen and copy untouched.
    if (nLen < kMinTail || nLen - r < kMinTail) return pData;
    copy.resize(nLen);
    uint8_t* out = copy.data();
    std::memcpy(out, pData, r);
    uint32_t w = r;
    while (r < nLen) {
        if (nLen - r >= kMinTail && StartsWithHikHeader(pData + r, nLen - r)) {
            // Only the read position moves: with one header at 10 in 100 bytes, r jumps to 50
            // while w stays 10, and 60 bytes remain.
            r += kHikHeaderLen;
        } else {
            out[w++] = pData[r++];
        }
    }
    nLen = w;
    copy.resize(w);
    return copy.data();
}

bool UnwrapFragmentPacket(const uint8_t* pData, uint32_t nLen, const uint8_t*& pPacket, uint32_t& nPacketLen)
{
    pPacket = pData;
    nPacketLen = nLen;
    if (nLen < 4 || std::memcmp(pData, "VOVU", 4) != 0) return true;
    // Exactly 40 bytes still pass and give an empty packet; 100 bytes give 60 from offset 32.
    if (nLen < kVovuWrapHead + kVovuWrapTail) return false;
    pPacket = pData + kVovuWrapHead;
    nPacketLen = nLen - kVovuWrapHead - kVovuWrapTail;
    return true;
}
