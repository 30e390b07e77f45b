/*
 * Keeps a bounded list of call records as JSON objects under one mutex and dumps it as a compact
 * array, oldest first.
 */
#include "Journal.h"

namespace vcore {

Journal& Journal::Instance()
{
    static Journal journal;
    return journal;
}

void Journal::Add(const char* op, int32_t handle, int32_t seq, nlohmann::json args, int32_t result, bool scripted)
{
    // Built before the lock is taken, so callers hold the mutex only for the push; null args are
    // stored as an empty object.
    nlohmann::json e = {{"op", op},
                        {"handle", handle},
                        {"seq", seq},
                        {"result", result},
                        {"args", args.is_null() ? nlohmann::json::object() : std::move(args)},
                        {"scripted", scripted}};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(std::move(e));
    // At the limit the oldest entry makes way: the 100001st pushes out the first.
    if (m_entries.size() > kMaxEntries) m_entries.pop_front();
}

std::string Journal::Dump() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& e : m_entries) arr.push_back(e);
    // Camera ids and names come from outside: invalid UTF-8 is replaced, not thrown on.
    return arr.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Journal::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

}  // namespace vcore
