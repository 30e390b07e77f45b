// The journal of core calls, read as JSON through VSIM_GetJournal.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace vcore {

class Journal {
public:
    static Journal& Instance();

    // One call: operation (without the VORTA_ prefix), handle, seq (0 when none), key arguments
    // (never a password), result, and whether a script gave the result.
    void Add(const char* op, int32_t handle, int32_t seq, nlohmann::json args, int32_t result, bool scripted);
    std::string Dump() const;
    void Clear();

private:
    static constexpr size_t kMaxEntries = 100000;
    mutable std::mutex m_mutex;
    std::deque<nlohmann::json> m_entries;
};

}  // namespace vcore
