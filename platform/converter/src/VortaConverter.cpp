// Converter handle table and global state. The container writers behind the handles come with the
// recording functions; until one is created every handle is unknown.
#include "VortaConverter.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace {

struct Converter {
    bool bStopped = false;
    uint64_t nBytesIn = 0;
};

struct ConverterLibrary {
    std::mutex mtx;
    bool bInit = false;
    std::map<int64_t, Converter> converters;
};

ConverterLibrary& Lib()
{
    static ConverterLibrary lib;
    return lib;
}

}  // namespace

int VCONV_Init(void)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    lib.bInit = true;
    return 1;
}

void VCONV_Cleanup(void)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    lib.converters.clear();
    lib.bInit = false;
}

int VCONV_IsInitialized(void)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    return lib.bInit ? 1 : 0;
}

int VCONV_InputData(int64_t hConverter, const uint8_t* pData, uint32_t nLen)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    auto it = lib.converters.find(hConverter);
    if (it == lib.converters.end() || it->second.bStopped || (pData == nullptr && nLen != 0)) return 0;
    it->second.nBytesIn += nLen;
    return 1;
}

int VCONV_Stop(int64_t hConverter)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    auto it = lib.converters.find(hConverter);
    if (it == lib.converters.end()) return 0;
    it->second.bStopped = true;
    return 1;
}

int VCONV_Destroy(int64_t hConverter)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    return lib.converters.erase(hConverter) ? 1 : 0;
}
