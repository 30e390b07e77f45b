// The interface every family service implements: the shutdowns the root calls, and what the
// service still holds, for the checks that nothing is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// (registry name, number of records) of what a service still holds.
using RecordCounts = std::vector<std::pair<std::string, size_t>>;

class CExtService {
public:
    CExtService() = default;
    CExtService(const CExtService&) = delete;
    CExtService& operator=(const CExtService&) = delete;
    // The library is unloading: release what is held, without calling the core SDK (it may be gone
    // already) and without waiting for it.
    virtual ~CExtService() = default;
    // VORTA_UnitExt: every record closed (in the core SDK too, where the family opened something
    // there); the service stays usable for the next VORTA_InitExt.
    virtual void Uninitialize() = 0;
    // VORTA_CloseTasksByDLLHandle: everything the service holds for the core SDK handle goes; the
    // records of other handles stay.
    virtual void CloseHandle(int32_t nPDLLHandle) = 0;
    // Appends the size of every registry of the service, each read under its own lock.
    virtual void AddRecordCounts(RecordCounts& counts) = 0;
};
