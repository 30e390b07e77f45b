#include "overlay/AlarmConversion.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <nxo/DCharsetConv.h>

namespace {

constexpr size_t kNameOffset = 4;
constexpr size_t kNameSize = sizeof(VIVS_ALARM_RULE::szRuleName);
constexpr size_t kRegionSize = sizeof(VIVS_REGION);
// A counted region list is taken only with 1 .. 15 regions.
constexpr uint32_t kMaxCountedRegions = 15;

enum class Regions { One, Counted };

struct AlarmLayout {
    size_t nValueAt;
    Regions regions;
    size_t nRegionAt;  // One: the region; Counted: the u32 count, the regions right after it
};

// Where each alarm type keeps its value byte and its regions.
bool LayoutOf(uint32_t nType, AlarmLayout& out)
{
    switch (nType) {
        case 302:
        case 303: out = {1088, Regions::One, 184}; return true;
        case 304:
        case 577:
        case 578: out = {1004, Regions::One, 184}; return true;
        case 305:
        case 306:
        case 308:
        case 309:
        case 326:
        case 572: out = {920, Regions::One, 184}; return true;
        case 574: out = {1108, Regions::One, 184}; return true;
        case 575:
        case 587: out = {1172, Regions::One, 184}; return true;
        case 579: out = {133272, Regions::One, 172}; return true;
        case 307: out = {228, Regions::Counted, 232}; return true;
        case 311:
        case 314:
        case 589: out = {11304, Regions::Counted, 184}; return true;
        default: return false;
    }
}

bool Within(const AlarmRecord& rec, size_t nAt, size_t nSize)
{
    return nAt <= rec.nLen && nSize <= rec.nLen - nAt;
}

bool IsUtf8WithHighBytes(const std::string& s)
{
    if (std::none_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) > 0x7F; })) return false;
    std::string unused;
    return nxo::DCharsetConv::Convert("UTF-8", "UTF-8", s, unused);
}

// Cuts a system code page text to at most nMax bytes without splitting a two-byte character.
void CopyCodePageText(const std::string& s, char* pOut, size_t nMax)
{
    size_t n = 0;
    while (n < s.size()) {
        const size_t nChar = static_cast<uint8_t>(s[n]) > 0x7F && n + 1 < s.size() ? 2 : 1;
        if (n + nChar > nMax) break;
        n += nChar;
    }
    std::memcpy(pOut, s.data(), n);
}

void ConvertName(const AlarmRecord& rec, VIVS_ALARM_RULE& out)
{
    if (rec.nLen <= kNameOffset) return;
    const char* p = reinterpret_cast<const char*>(rec.data + kNameOffset);
    std::string name(p, strnlen(p, std::min(rec.nLen - kNameOffset, kNameSize)));
    std::string local;
    if (IsUtf8WithHighBytes(name) && nxo::DCharsetConv::Convert("UTF-8", "GBK", name, local)) name = local;
    CopyCodePageText(name, out.szRuleName, kNameSize - 1);
}

}  // namespace

void ConvertAlarm(const AlarmRecord& rec, VIVS_ALARM_RULE& out)
{
    std::memset(&out, 0, sizeof out);
    out.nCount = 1;
    AlarmLayout layout{};
    // An alarm type without a layout here gives a structure with only its count.
    if (!LayoutOf(rec.nAlarmType, layout)) return;
    ConvertName(rec, out);
    out.nAlarmType = rec.nAlarmType;
    if (Within(rec, layout.nValueAt, 1)) out.nValue = rec.data[layout.nValueAt];
    if (layout.regions == Regions::One) {
        if (!Within(rec, layout.nRegionAt, kRegionSize)) return;
        std::memcpy(&out.regions[0], rec.data + layout.nRegionAt, kRegionSize);
        out.nRegionCount = 1;
        return;
    }
    if (!Within(rec, layout.nRegionAt, sizeof(uint32_t))) return;
    uint32_t nCount = 0;
    std::memcpy(&nCount, rec.data + layout.nRegionAt, sizeof nCount);
    if (nCount == 0 || nCount > kMaxCountedRegions) return;
    const size_t nFirst = layout.nRegionAt + sizeof(uint32_t);
    // Regions the data ends inside of are absent.
    uint32_t nCopied = 0;
    while (nCopied < nCount && Within(rec, nFirst + nCopied * kRegionSize, kRegionSize)) ++nCopied;
    std::memcpy(out.regions, rec.data + nFirst, nCopied * kRegionSize);
    out.nRegionCount = nCopied;
}
