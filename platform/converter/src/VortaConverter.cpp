// Converter handle table and global state. Each handle owns one remuxer; calls on a handle run on
// that remuxer outside the table lock, so one slow file never holds up the others.
#include "VortaConverter.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Remuxer.h"

namespace {

struct ConverterLibrary {
    std::mutex mtx;
    bool bInit = false;
    // Handles count up from 1 and are not reused, even after VCONV_Cleanup, so 0 can mean "no
    // converter" and an old handle finds nothing instead of a newer converter.
    int64_t nNext = 1;
    std::map<int64_t, std::shared_ptr<vconv::Remuxer>> converters;
};

ConverterLibrary& Lib()
{
    static ConverterLibrary lib;
    return lib;
}

// Returns a shared reference, taken under the lock: the remuxer stays alive for the caller even if
// another thread destroys the handle meanwhile. Null for an unknown handle.
std::shared_ptr<vconv::Remuxer> Find(int64_t h)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    auto it = lib.converters.find(h);
    return it == lib.converters.end() ? nullptr : it->second;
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
    std::map<int64_t, std::shared_ptr<vconv::Remuxer>> open;
    {
        std::lock_guard<std::mutex> lock(lib.mtx);
        // Emptying the table under the lock makes every handle unknown at once; the files are then
        // finished from the local map, with the lock released.
        open.swap(lib.converters);
        lib.bInit = false;
    }
    for (auto& entry : open) entry.second->Stop();
}

int VCONV_IsInitialized(void)
{
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    return lib.bInit ? 1 : 0;
}

int VCONV_Create(uint32_t nFormat, const char* szFile, uint32_t nNameLen, int64_t* phConverter)
{
    if (phConverter == nullptr) return VCONV_E_PARAM;
    *phConverter = 0;
    if (szFile == nullptr || nNameLen == 0) return VCONV_E_PARAM;
    // The name ends at nNameLen or at the first NUL, whichever comes first, so the text need not
    // be terminated. A leading NUL gives an empty name, refused below.
    const std::string name(szFile, strnlen(szFile, nNameLen));
    if (name.empty()) return VCONV_E_PARAM;
    auto remuxer = std::make_shared<vconv::Remuxer>(nFormat, name);
    // Opened before it enters the table: on failure no handle is used up and *phConverter stays 0.
    const int r = remuxer->Open();
    if (r != VCONV_OK) return r;
    ConverterLibrary& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mtx);
    // Creating a converter also marks the library initialised, so a prior VCONV_Init is not
    // required.
    lib.bInit = true;
    const int64_t h = lib.nNext++;
    lib.converters.emplace(h, std::move(remuxer));
    *phConverter = h;
    return VCONV_OK;
}

int VCONV_InputData(int64_t hConverter, const uint8_t* pData, uint32_t nLen)
{
    auto remuxer = Find(hConverter);
    if (!remuxer) return VCONV_INPUT_REFUSED;
    return remuxer->Input(pData, nLen);
}

// The handle stays in the table, so error and counts can still be read until VCONV_Destroy. The 1
// says only that the handle was known; a failed write shows in VCONV_GetError.
int VCONV_Stop(int64_t hConverter)
{
    auto remuxer = Find(hConverter);
    if (!remuxer) return 0;
    remuxer->Stop();
    return 1;
}

int VCONV_Destroy(int64_t hConverter)
{
    std::shared_ptr<vconv::Remuxer> remuxer;
    {
        ConverterLibrary& lib = Lib();
        std::lock_guard<std::mutex> lock(lib.mtx);
        auto it = lib.converters.find(hConverter);
        if (it == lib.converters.end()) return 0;
        // Taken out under the lock, so of two concurrent calls for one handle only one returns 1.
        remuxer = std::move(it->second);
        lib.converters.erase(it);
    }
    remuxer->Stop();
    return 1;
}

int VCONV_GetError(int64_t hConverter)
{
    auto remuxer = Find(hConverter);
    return remuxer ? remuxer->Error() : VCONV_E_PARAM;
}

int VCONV_GetCounts(int64_t hConverter, uint64_t* pnVideo, uint64_t* pnAudio)
{
    auto remuxer = Find(hConverter);
    if (!remuxer) return 0;
    uint64_t v = 0, a = 0, lost = 0;
    remuxer->Counts(v, a, lost);
    if (pnVideo != nullptr) *pnVideo = v;
    if (pnAudio != nullptr) *pnAudio = a;
    return 1;
}

int VCONV_GetSoundLost(int64_t hConverter, uint64_t* pnFrames)
{
    auto remuxer = Find(hConverter);
    if (!remuxer) return 0;
    uint64_t v = 0, a = 0, lost = 0;
    remuxer->Counts(v, a, lost);
    if (pnFrames != nullptr) *pnFrames = lost;
    return 1;
}

int VCONV_CarriesVideo(uint32_t nFormat, uint32_t nEncodeType)
{
    return vconv::CarriesVideo(nFormat, nEncodeType) ? 1 : 0;
}
