// The process-wide table of parser handles: 1024 slots, slot 0 unused, handles 1..1023.
#pragma once

#include "GetError.h"
#include "SPMutex.h"

#include <atomic>

namespace Zentro::StreamParser {

class CHandleMgr {
public:
    static constexpr int kSlots = 1024;
    static constexpr int kKindAnalyzer = 1;
    static constexpr int kKindOther = 2;  // a second object kind with the same error interface

    static CHandleMgr& Instance();

    CHandleMgr() = default;
    ~CHandleMgr();  // destroys every object still registered
    CHandleMgr(const CHandleMgr&) = delete;
    CHandleMgr& operator=(const CHandleMgr&) = delete;

    // Takes ownership on success: the handle 1..1023. 0 when every slot is taken (the caller
    // still owns the object then).
    int Register(IGetError* pObject, int nKind);
    // A reference to the object of that kind (0 = kind 1 or 2), or null for an invalid handle.
    IGetError* Acquire(int h, int nKind);
    // Drops a reference taken by Acquire; the last one deletes the object and frees the slot.
    bool Release(int h);
    // Drops the creation reference, once. False for an invalid or already destroyed handle.
    bool Destroy(int h);

private:
    struct SSlot;
    bool Drop(int h, bool bCreationRef);

    struct SSlot {
        CSPMutex lock;
        // Read once without the lock while looking for a free slot, hence atomic.
        std::atomic<IGetError*> pObject{nullptr};
        int nKind = -1;
        int nRefs = -1;
        // The creation reference was dropped while another user still held one: the handle
        // takes no new users and no second destroy.
        bool bDestroyed = false;
    };

    SSlot m_slots[kSlots];
};

}  // namespace Zentro::StreamParser
