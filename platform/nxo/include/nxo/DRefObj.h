#pragma once
#include <atomic>
#include <utility>

#include <nxo/nxo_export.h>

namespace nxo {

// Intrusive, thread-safe reference count. A new object starts with count 0: the first AddRef
// (usually by a DRefPtr) takes ownership, and the Release that brings the count to 0 deletes it.
// Objects are created with new and never deleted directly (the destructor is protected).
class NXO_API DRefObj {
public:
    DRefObj();
    DRefObj(const DRefObj&) = delete;
    DRefObj& operator=(const DRefObj&) = delete;

    // Both return the count after the change.
    long AddRef();
    long Release();
    long GetRefCount() const;

protected:
    virtual ~DRefObj();

private:
    std::atomic<long> m_nRefCount;
};

// Smart pointer over a DRefObj-derived T. Construction from T* and copies add a reference;
// Attach adopts a reference the caller already owns; Detach hands the reference to the caller.
template <class T>
class DRefPtr {
public:
    DRefPtr() noexcept = default;
    DRefPtr(T* p) : m_p(p)
    {
        if (m_p) m_p->AddRef();
    }  // NOLINT: implicit like a raw pointer
    DRefPtr(const DRefPtr& o) : DRefPtr(o.m_p) {}
    DRefPtr(DRefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U>
    DRefPtr(const DRefPtr<U>& o) : DRefPtr(o.get())
    {}
    ~DRefPtr()
    {
        if (m_p) m_p->Release();
    }

    DRefPtr& operator=(const DRefPtr& o)
    {
        DRefPtr(o).swap(*this);
        return *this;
    }
    DRefPtr& operator=(DRefPtr&& o) noexcept
    {
        DRefPtr(std::move(o)).swap(*this);
        return *this;
    }
    DRefPtr& operator=(T* p)
    {
        DRefPtr(p).swap(*this);
        return *this;
    }

    // Takes over a reference the caller holds (no AddRef); releases the previous object.
    void Attach(T* p)
    {
        DRefPtr old;
        old.m_p = m_p;
        m_p = p;
    }
    // Gives the reference to the caller (no Release); the pointer becomes empty.
    T* Detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset() { DRefPtr().swap(*this); }
    void swap(DRefPtr& o) noexcept { std::swap(m_p, o.m_p); }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const DRefPtr<T>& a, const DRefPtr<U>& b)
{
    return a.get() == b.get();
}
template <class T>
bool operator==(const DRefPtr<T>& a, std::nullptr_t)
{
    return a.get() == nullptr;
}

}  // namespace nxo
