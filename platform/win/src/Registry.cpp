/*
 * Keeps one mutex-guarded map from handle numbers to shared objects. Add hands out the next number
 * dressed as a pointer, and the lookups turn it back into a number and search under the same
 * mutex. Removing an entry ends the handle at once, while the object lasts until its final shared
 * owner lets go. The mutex is not recursive, so code that runs under it must not call back into
 * the table.
 */
#include "Registry.h"

#include <vector>

namespace vwin {

Registry& Registry::Get()
{
    // Never destroyed: detached threads may still look up handles while the process exits.
    static Registry* instance = new Registry;
    return *instance;
}

void* Registry::Add(Kind kind, std::shared_ptr<Object> obj, bool permanent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Steps of 16 keep the values looking like aligned pointers and far from small integers.
    uintptr_t id = m_next;
    // The counter only goes up, also after a removal: the first handles are 0x1000, 0x1010 and
    // 0x1020.
    m_next += 16;
    m_entries.emplace(id, Entry{kind, permanent, std::move(obj)});
    return reinterpret_cast<void*>(id);
}

std::shared_ptr<Object> Registry::FindObject(const void* handle, Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
    // Find casts the result statically to its type, so this kind check is what keeps a pen handle
    // from being used as a window.
    if (it == m_entries.end() || it->second.kind != kind) return nullptr;
    return it->second.obj;
}

bool Registry::KindOf(const void* handle, Kind* kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_entries.end()) return false;
    *kind = it->second.kind;
    return true;
}

bool Registry::IsPermanent(const void* handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
    return it != m_entries.end() && it->second.permanent;
}

std::shared_ptr<Object> Registry::Remove(const void* handle, Kind kind)
{
    std::shared_ptr<Object> obj;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_entries.end() || it->second.kind != kind || it->second.permanent) return nullptr;
        obj = std::move(it->second.obj);
        m_entries.erase(it);
    }
    return obj;
}

void Registry::RemoveIf(Kind kind, const std::function<bool(const Object&)>& pred)
{
    // Objects are released after the table lock, so their destructors may use the table.
    std::vector<std::shared_ptr<Object>> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // The predicate runs with m_mutex held, so it may inspect the object but not use the
            // table.
            if (it->second.kind == kind && pred(*it->second.obj)) {
                removed.push_back(std::move(it->second.obj));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace vwin
