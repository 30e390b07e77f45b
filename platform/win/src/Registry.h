// The process-wide table of every handle this layer hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vwin {

enum class Kind : uint8_t { Window, Dc, Font, Pen, Brush, Thread };

// Everything a handle can name derives from this, so one table holds them all.
struct Object {
    virtual ~Object() = default;
};

// Handles are numbers that are never reused, so a stale handle can never reach a newer object;
// lookups return shared owners, so an object stays alive while a call that found it still runs.
class Registry {
public:
    static Registry& Get();

    void* Add(Kind kind, std::shared_ptr<Object> obj, bool permanent = false);

    template <class T>
    std::shared_ptr<T> Find(const void* handle, Kind kind) const
    {
        return std::static_pointer_cast<T>(FindObject(handle, kind));
    }
    std::shared_ptr<Object> FindObject(const void* handle, Kind kind) const;
    // The kind of a live handle; false when unknown.
    bool KindOf(const void* handle, Kind* kind) const;
    bool IsPermanent(const void* handle) const;

    // Takes the object out of the table; null when unknown, of another kind, or permanent.
    std::shared_ptr<Object> Remove(const void* handle, Kind kind);
    // Takes out every object of the kind the predicate selects (e.g. the DCs of a destroyed window).
    void RemoveIf(Kind kind, const std::function<bool(const Object&)>& pred);

private:
    struct Entry {
        Kind kind;
        bool permanent;
        std::shared_ptr<Object> obj;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<uintptr_t, Entry> m_entries;
    uintptr_t m_next = 0x1000;
};

}  // namespace vwin
