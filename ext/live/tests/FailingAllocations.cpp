// The test program's replacement of the global allocation functions (on malloc and free).
#include "live/tests/FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {
// Threshold in bytes; with 1024, a request for 1023 passes and one for 1024 fails.
thread_local size_t t_nFailAtLeast = 0;

void* Allocate(size_t n)
{
    if (t_nFailAtLeast != 0 && n >= t_nFailAtLeast) return nullptr;
    // malloc(0) may return null, which would look like a failed allocation, so one byte is asked
    // for.
    return std::malloc(n != 0 ? n : 1);
}
}  // namespace

void SetFailingAllocationsForThisThread(size_t nAtLeast)
{
    t_nFailAtLeast = nAtLeast;
}

void* operator new(size_t n)
{
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
// Reports failure as null, the case that new (std::nothrow) callers check for.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
// Every form of delete must end in free, because every form of new above takes its memory from
// malloc.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
