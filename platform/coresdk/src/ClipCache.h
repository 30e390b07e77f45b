// Clips are encoded once per profile: kept in memory and in a cache folder shared by every build
// and process ($VORTA_SIM_CACHE, else ~/.cache/vorta-sim). Files are written to a temporary name
// and renamed, so two processes filling the cache at once never see half a file.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "MediaProfile.h"

namespace vcore {

class ClipCache {
public:
    static ClipCache& Instance();

    // The clip of a profile (with its audio); null and strError when it cannot be made.
    ClipPtr Get(const MediaProfile& profile, std::string& strError);

    static std::string Folder();

private:
    std::mutex m_mutex;
    std::map<std::string, ClipPtr> m_mapClips;
};

// Clip file format: "VSIMCLIP", u32 version 1, u32 fps, u32 count, then per access unit u8 key,
// u32 length, the bytes. Little-endian.
bool WriteClipFile(const std::string& path, const Clip& clip);
std::shared_ptr<Clip> ReadClipFile(const std::string& path);

}  // namespace vcore
