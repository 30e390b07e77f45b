/*
 * Maps integer handles to reference-counted objects, with a lock per slot so that users of
 * different handles do not wait for each other. Register starts the count at one, Acquire adds to
 * it, and Release and Destroy both take one off through Drop, which deletes the object at zero.
 */
#include "HandleMgr.h"

namespace Zentro::StreamParser {

namespace {
// Constructed when the library is loaded, destroyed when it is unloaded.
CHandleMgr g_handleMgr;
}  // namespace

CHandleMgr& CHandleMgr::Instance()
{
    return g_handleMgr;
}

CHandleMgr::~CHandleMgr()
{
    for (SSlot& slot : m_slots) delete slot.pObject.exchange(nullptr);
}

int CHandleMgr::Register(IGetError* pObject, int nKind)
{
    for (int h = 1; h < kSlots; ++h) {
        SSlot& slot = m_slots[h];
        if (slot.pObject.load(std::memory_order_relaxed) != nullptr) continue;
        CSPAutoMutexLock guard(slot.lock);
        // Checked again under the lock, because another thread may have taken the slot since the
        // unlocked look.
        if (slot.pObject.load(std::memory_order_relaxed) != nullptr) continue;
        slot.pObject.store(pObject, std::memory_order_relaxed);
        slot.nKind = nKind;
        slot.nRefs = 1;
        return h;
    }
    return 0;
}

IGetError* CHandleMgr::Acquire(int h, int nKind)
{
    if (h < 1 || h >= kSlots) return nullptr;
    SSlot& slot = m_slots[h];
    CSPAutoMutexLock guard(slot.lock);
    IGetError* pObject = slot.pObject.load(std::memory_order_relaxed);
    if (!pObject || slot.bDestroyed) return nullptr;
    const bool bKindOk = nKind == 0 ? (slot.nKind == kKindAnalyzer || slot.nKind == kKindOther) : slot.nKind == nKind;
    if (!bKindOk) return nullptr;
    ++slot.nRefs;
    return pObject;
}

bool CHandleMgr::Release(int h)
{
    return Drop(h, false);
}

bool CHandleMgr::Destroy(int h)
{
    return Drop(h, true);
}

bool CHandleMgr::Drop(int h, bool bCreationRef)
{
    if (h < 1 || h >= kSlots) return false;
    SSlot& slot = m_slots[h];
    IGetError* pDead = nullptr;
    {
        CSPAutoMutexLock guard(slot.lock);
        IGetError* pObject = slot.pObject.load(std::memory_order_relaxed);
        // Only a second Destroy is refused once bDestroyed is set; a Release must still get
        // through, or the object would never be freed.
        if (!pObject || (bCreationRef && slot.bDestroyed)) return false;
        if (bCreationRef) slot.bDestroyed = true;
        // Register, Acquire, Destroy, Release takes the count through 1, 2, 1, 0: Destroy only
        // marks the slot and Release deletes.
        if (--slot.nRefs < 1) {
            pDead = pObject;
            slot.pObject.store(nullptr, std::memory_order_relaxed);
            slot.nKind = -1;
            slot.nRefs = -1;
            slot.bDestroyed = false;
        }
    }
    // Deleted outside the slot lock: an analyzer's teardown never holds up another slot user.
    delete pDead;
    return true;
}

}  // namespace Zentro::StreamParser
