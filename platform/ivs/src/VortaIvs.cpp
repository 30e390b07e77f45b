// Per-port IVS state: the set-up of each figure kind, options, and the rules, objects and alarm
// rules given to the port.
#include <algorithm>
#include <cstring>

#include "IvsState.h"

namespace vivs {

// Holds the state of all player ports in one process-wide Library, created on first use, and fills
// it from packed binary records. The exported functions take its mutex first and then look up the
// port, so a port has to be created by VIVS_InitPort, after VIVS_Init, before it accepts anything.
// Objects and alarm rules take effect as soon as they are given, while stream rules wait in
// pendingRules until VIVS_Refresh moves them over. Input is copied, so callers keep their buffers.
Library& Lib()
{
    static Library lib;
    return lib;
}

PortState* FindPort(uint32_t nPort)
{
    // Uses find, not operator[], so asking for an unknown port does not create it. The pointer is
    // good only while the lock is held, as a release or shutdown destroys the entry.
    auto it = Lib().ports.find(nPort);
    return it == Lib().ports.end() ? nullptr : &it->second;
}

}  // namespace vivs

namespace {

using vivs::Lib;

bool ValidKind(int nKind)
{
    // Guards the kinds[nKind - 1] accesses, an array of three.
    return nKind >= VIVS_KIND_RULE && nKind <= VIVS_KIND_ALARM;
}

std::string BoundedText(const char* p, size_t nMax)
{
    // A name that fills its field has no NUL; strnlen then stops at the field's end instead of
    // reading on.
    return std::string(p, strnlen(p, nMax));
}

// The records of IVS data: a uint32 count, then records; only those wholly inside nLen are read.
template <class Record, class Fn>
bool ForEachRecord(const void* pData, uint32_t nLen, Fn fn)
{
    // Fails only when the count itself cannot be read; a count of 0 succeeds without calling fn.
    if (pData == nullptr || nLen < sizeof(uint32_t)) return false;
    const auto* p = static_cast<const uint8_t*>(pData);
    uint32_t nCount = 0;
    std::memcpy(&nCount, p, sizeof nCount);
    // The stated count is capped by what fits: 28 bytes of 24-byte objects with a count of 2 give
    // (28 - 4) / 24 = 1 record.
    const uint32_t nFit = (nLen - sizeof(uint32_t)) / sizeof(Record);
    for (uint32_t i = 0; i < std::min(nCount, nFit); ++i) {
        Record rec;
        std::memcpy(&rec, p + sizeof(uint32_t) + i * sizeof(Record), sizeof rec);
        fn(rec);
    }
    return true;
}

// Objects whose last report lies further from the stream's time than the hold time are never drawn
// again: trackers hand out new ids all the time, and a long stream would otherwise pile them up.
void ForgetStaleObjects(vivs::PortState& port, uint32_t nAt)
{
    const int64_t nHoldMs = port.nHoldFrames * vivs::kFrameMs;
    std::erase_if(port.objects, [&](const auto& entry) {
        // Signed 64-bit, so time running backwards gives a negative age instead of wrapping. With
        // a hold of 1000 ms and nAt 50000, a report at 49000 stays and one at 48960 goes; after a
        // jump back to 1000 both go.
        const int64_t nAge = int64_t{nAt} - entry.second.nTime;
        return nAge > nHoldMs || -nAge > nHoldMs;
    });
}

}  // namespace

int VIVS_Init(void)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    Lib().bInit = true;
    return 1;
}

void VIVS_Shutdown(void)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    // With no ports left, the other calls fail in their port lookup and need no check of bInit.
    Lib().ports.clear();
    Lib().bInit = false;
}

int VIVS_InitPort(uint32_t nPort)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    if (!Lib().bInit) return 0;
    // Replaces options and kind set-ups as well as figures, so VIVS_SetupKind has to be called
    // again.
    Lib().ports[nPort] = vivs::PortState{};
    return 1;
}

int VIVS_SetupKind(uint32_t nPort, int nKind, uint32_t nColor, int nParam1, int nParam2)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr || !ValidKind(nKind)) return 0;
    // Also shows a kind hidden earlier; figures already stored for it stay.
    port->kinds[nKind - 1] = vivs::KindSetup{true, true, nColor, nParam1, nParam2};
    return 1;
}

int VIVS_ReleasePort(uint32_t nPort)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    return Lib().ports.erase(nPort) ? 1 : 0;
}

int VIVS_GetPortKinds(uint32_t nPort)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    const vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr) return -1;
    int bits = 0;
    for (int i = 0; i < 3; ++i) {
        // Hidden kinds count too. Kinds 1 and 3 set up give 1 + 4 = 5.
        if (port->kinds[i].bReady) bits |= 1 << i;
    }
    return bits;
}

int VIVS_SetOption(uint32_t nPort, int nOption, int64_t nValue)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr) return 0;
    if (nOption == VIVS_OPT_CLOCK) {
        port->nClock = nValue;
        return 1;
    }
    if (nOption == VIVS_OPT_HOLD && nValue >= 1) {
        port->nHoldFrames = nValue;
        return 1;
    }
    return 0;
}

int VIVS_ShowKind(uint32_t nPort, int nKind, int bShow)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr || !ValidKind(nKind)) return 0;
    port->kinds[nKind - 1].bShown = bShow != 0;
    return 1;
}

int VIVS_SetParamBlock(uint32_t nPort, int nBlockId, const void* pBlock, uint32_t nSize)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr || nBlockId != VIVS_PARAM_TRAIL || pBlock == nullptr || nSize != sizeof(int32_t)) return 0;
    int32_t nTrail = 0;
    std::memcpy(&nTrail, pBlock, sizeof nTrail);
    if (nTrail < 0 || nTrail > vivs::kMaxTrail) return 0;
    port->nTrail = nTrail;
    // A shorter limit cuts existing trails at once, oldest centres first, and 0 empties them. A
    // longer one fills up only with later reports.
    for (auto& entry : port->objects) {
        while (entry.second.trail.size() > static_cast<size_t>(nTrail)) entry.second.trail.pop_front();
    }
    return 1;
}

int VIVS_InputObjects(uint32_t nPort, const void* pData, uint32_t nLen, uint32_t nTime)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr) return 0;
    // The clock runs at three times the frame time: 15000 stands for 5000 ms.
    const uint32_t nAt = nTime != 0 ? nTime : static_cast<uint32_t>(port->nClock / 3);
    const bool bRead = ForEachRecord<VIVS_OBJECT>(pData, nLen, [&](const VIVS_OBJECT& obj) {
        // A known id keeps its entry and thus its trail; a new id gets an empty one. If an id
        // occurs twice in the data, the later box wins.
        vivs::TrackedObject& t = port->objects[obj.nId];
        t.box = obj;
        t.nTime = nAt;
        if (port->nTrail > 0) {
            t.trail.push_back({(obj.nLeft + obj.nRight) / 2, (obj.nTop + obj.nBottom) / 2});
            while (t.trail.size() > static_cast<size_t>(port->nTrail)) t.trail.pop_front();
        }
    });
    if (!bRead) return 0;
    // Runs after the input, when the objects just reported have age 0 and survive. Data with a
    // count of 0 still clears out old ones.
    ForgetStaleObjects(*port, nAt);
    return 1;
}

int VIVS_InputRules(uint32_t nPort, int /*nReserved*/, const void* pData, uint32_t nLen, uint32_t /*nTime*/)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr) return 0;
    // Collected aside first, so unreadable data leaves the earlier pending rules as they were.
    std::vector<vivs::Figure> rules;
    if (!ForEachRecord<VIVS_RULE>(pData, nLen, [&](const VIVS_RULE& rule) {
            rules.push_back({BoundedText(rule.szName, sizeof rule.szName), {rule.region}});
        }))
        return 0;
    port->pendingRules = std::move(rules);
    return 1;
}

int VIVS_Refresh(uint32_t nPort)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr) return 0;
    // The pending list replaces the drawn one even when empty, so a refresh with no new input
    // since the last leaves no rules drawn.
    port->rules = std::move(port->pendingRules);
    port->pendingRules.clear();
    return 1;
}

int VIVS_InputAlarmRule(uint32_t nPort, int /*nReserved*/, const VIVS_ALARM_RULE* pRule, uint32_t nSize)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr || pRule == nullptr || nSize != sizeof(VIVS_ALARM_RULE)) return 0;
    vivs::Figure fig;
    fig.strName = BoundedText(pRule->szRuleName, sizeof pRule->szRuleName);
    // Caps the caller's count at the array's size, so the copy stays inside the structure.
    const uint32_t nRegions = std::min<uint32_t>(pRule->nRegionCount, VIVS_MAX_ALARM_REGIONS);
    fig.regions.assign(pRule->regions, pRule->regions + nRegions);
    // The key takes its own copy of the name before the assignment moves fig, name included, into
    // the map.
    port->alarms[{pRule->nAlarmType, fig.strName}] = std::move(fig);
    return 1;
}

int VIVS_GetPortCounts(uint32_t nPort, int* pnRules, int* pnPendingRules, int* pnObjects, int* pnAlarmRules)
{
    std::lock_guard<std::mutex> lock(Lib().mtx);
    const vivs::PortState* port = vivs::FindPort(nPort);
    if (port == nullptr) return 0;
    if (pnRules != nullptr) *pnRules = static_cast<int>(port->rules.size());
    if (pnPendingRules != nullptr) *pnPendingRules = static_cast<int>(port->pendingRules.size());
    // May include objects too old to be drawn, as they are removed only when new object data
    // arrives.
    if (pnObjects != nullptr) *pnObjects = static_cast<int>(port->objects.size());
    if (pnAlarmRules != nullptr) *pnAlarmRules = static_cast<int>(port->alarms.size());
    return 1;
}
