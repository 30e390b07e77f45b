// Per-port IVS drawing state. The figures themselves arrive with the overlay drawing; this keeps
// which ports are prepared and how each figure kind is set up.
#include "VortaIvs.h"

#include <map>
#include <mutex>

namespace {

struct KindSetup {
    bool bReady = false;
    uint32_t nColor = 0xFFFFFFFF;
    int nParam1 = 0;
    int nParam2 = 0;
};

struct PortState {
    KindSetup kinds[3];
};

struct IvsLibrary {
    std::mutex mtx;
    bool bInit = false;
    std::map<uint32_t, PortState> ports;
};

IvsLibrary& Lib()
{
    static IvsLibrary lib;
    return lib;
}

}  // namespace

int VIVS_Init(void)
{
    IvsLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    lib.bInit = true;
    return 1;
}

void VIVS_Shutdown(void)
{
    IvsLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    lib.ports.clear();
    lib.bInit = false;
}

int VIVS_InitPort(uint32_t nPort)
{
    IvsLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    if (!lib.bInit) return 0;
    lib.ports[nPort] = PortState{};
    return 1;
}

int VIVS_SetupKind(uint32_t nPort, int nKind, uint32_t nColor, int nParam1, int nParam2)
{
    IvsLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    auto it = lib.ports.find(nPort);
    if (it == lib.ports.end() || nKind < VIVS_KIND_RULE || nKind > VIVS_KIND_ALARM) return 0;
    it->second.kinds[nKind - 1] = KindSetup{true, nColor, nParam1, nParam2};
    return 1;
}

int VIVS_ReleasePort(uint32_t nPort)
{
    IvsLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    return lib.ports.erase(nPort) ? 1 : 0;
}

int VIVS_GetPortKinds(uint32_t nPort)
{
    IvsLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    auto it = lib.ports.find(nPort);
    if (it == lib.ports.end()) return -1;
    int bits = 0;
    for (int i = 0; i < 3; ++i) {
        if (it->second.kinds[i].bReady) bits |= 1 << i;
    }
    return bits;
}
