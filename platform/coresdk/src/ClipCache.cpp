/*
 * Gets the clip of a profile from the cheapest source: memory, then another audio variant of the
 * same video, then the cache folder, and only then the encoder. Files hold the pictures alone, so
 * audio is added after loading and each audio codec has its own entry in memory. One mutex covers
 * the whole search, encoding included, so threads asking for the same clip never encode it twice.
 */
#include "ClipCache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ClipEncoder.h"

namespace vcore {

namespace {

constexpr char kMagic[8] = {'V', 'S', 'I', 'M', 'C', 'L', 'I', 'P'};
// Upper limit for one access unit when reading, so a damaged length cannot ask for a huge
// allocation.
constexpr uint32_t kMaxUnit = 16u << 20;

void PutU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool GetU32(std::istream& in, uint32_t& v)
{
    uint8_t b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    // The top byte is widened to unsigned first, because shifting it as an int could reach the
    // sign bit.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

}  // namespace

ClipCache& ClipCache::Instance()
{
    static ClipCache cache;
    return cache;
}

std::string ClipCache::Folder()
{
    if (const char* env = std::getenv("VORTA_SIM_CACHE"); env && *env) return env;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/vorta-sim";
    return "/tmp/vorta-sim-cache";
}

bool WriteClipFile(const std::string& path, const Clip& clip)
{
    std::string s(kMagic, 8);
    PutU32(s, 1);
    PutU32(s, static_cast<uint32_t>(clip.nFps));
    PutU32(s, static_cast<uint32_t>(clip.video.size()));
    for (const auto& au : clip.video) {
        s.push_back(au.bKey ? 1 : 0);
        PutU32(s, static_cast<uint32_t>(au.data.size()));
        s.append(reinterpret_cast<const char*>(au.data.data()), au.data.size());
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The process id and the clip's address keep writers in other processes and threads from
    // sharing a temporary file. It lies in the target folder, so the rename stays within one file
    // system.
    const std::string tmp =
        path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(reinterpret_cast<uintptr_t>(&clip));
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(s.data(), static_cast<std::streamsize>(s.size()))) {
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
}

std::shared_ptr<Clip> ReadClipFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[8];
    uint32_t version = 0, fps = 0, count = 0;
    // The counts are checked before anything is sized from them.
    if (!in.read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0 || !GetU32(in, version) || version != 1 ||
        !GetU32(in, fps) || !GetU32(in, count) || fps == 0 || fps > 120 || count == 0 || count > 100000)
        return nullptr;
    auto clip = std::make_shared<Clip>();
    clip->nFps = static_cast<int>(fps);
    clip->video.resize(count);
    for (auto& au : clip->video) {
        char key = 0;
        uint32_t len = 0;
        if (!in.read(&key, 1) || !GetU32(in, len) || len == 0 || len > kMaxUnit) return nullptr;
        au.bKey = key != 0;
        au.data.resize(len);
        if (!in.read(reinterpret_cast<char*>(au.data.data()), len)) return nullptr;
    }
    // A stream has to start at a key picture to be decodable.
    if (!clip->video[0].bKey) return nullptr;
    return clip;
}

ClipPtr ClipCache::Get(const MediaProfile& profile, std::string& strError)
{
    const std::string videoKey = profile.ClipKey();
    const std::string key = videoKey + "-a" + std::to_string(static_cast<int>(profile.eAudio));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_mapClips.find(key); it != m_mapClips.end()) return it->second;
    // Another audio variant of the same video shares the encoded pictures.
    std::shared_ptr<Clip> clip;
    // Comparing with "-a" included stops a key ending in "-10s" from matching one that goes on
    // with "-10s-4slices".
    for (const auto& [k, c] : m_mapClips)
        if (k.compare(0, videoKey.size() + 2, videoKey + "-a") == 0) {
            // A copy, because AddClipAudio changes the clip while others may hold the one in the
            // map.
            clip = std::make_shared<Clip>(*c);
            break;
        }
    const std::string path = Folder() + "/" + videoKey + ".clip";
    if (!clip) {
        clip = ReadClipFile(path);
        // A well-formed file can still have the wrong length: 25 fps for 10 s must give 250
        // pictures, otherwise the clip is encoded again and the file replaced.
        if (clip && static_cast<int>(clip->video.size()) != profile.nFps * profile.nSeconds) clip.reset();
    }
    if (!clip) {
        clip = EncodeClip(profile, strError);
        if (!clip) return nullptr;
        WriteClipFile(path, *clip);  // a cache that cannot be written only costs time
    }
    AddClipAudio(*clip, profile.eAudio);
    m_mapClips[key] = clip;
    return clip;
}

}  // namespace vcore
