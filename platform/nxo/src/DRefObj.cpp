#include <nxo/DRefObj.h>

namespace nxo {

DRefObj::DRefObj() : m_nRefCount(0) {}
DRefObj::~DRefObj() = default;

long DRefObj::AddRef()
{
    return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

long DRefObj::Release()
{
    // acq_rel: every write made through other references happens before the delete.
    long n = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

long DRefObj::GetRefCount() const
{
    return m_nRefCount.load(std::memory_order_acquire);
}

}  // namespace nxo
