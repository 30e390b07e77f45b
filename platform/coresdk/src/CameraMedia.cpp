/*
 * Works out what a camera's streams carry and how many bytes they take once packaged. Build makes
 * a StreamMedia either from a media file read whole into memory or from a cached clip, which it
 * packages once from start to end just to measure each picture. Media keeps the result per stream,
 * and RecordFileBytes then gets the length of a whole download from the size table, packaging
 * nothing but the final padding.
 */
#include "CameraMedia.h"

#include <fstream>

#include "ClipCache.h"

namespace vcore {

uint64_t SizeTable::FramesBytes(uint64_t frames) const
{
    // prefix holds one entry more than there are pictures, so it needs at least two entries or the
    // division is by zero. With prefix {0, 100, 150} and 5 frames, n is 2: two loops give 300,
    // plus prefix[1] = 100, so 400.
    const uint64_t n = prefix.size() - 1;
    return (frames / n) * prefix.back() + prefix[frames % n];
}

namespace {

constexpr size_t kMaxMediaFile = 512u << 20;

std::unique_ptr<StreamMedia> FromFile(const std::string& path, const MediaProfile& profile, Packaging packaging,
                                      std::string& strError)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so the read position is its size.
    const auto size = in ? static_cast<size_t>(in.tellg()) : 0;
    if (!in || size == 0 || size > kMaxMediaFile) {
        strError = "cannot serve the media file " + path + " (missing, empty or larger than 512 MiB)";
        return nullptr;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(size);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) {
        strError = "cannot read the media file " + path;
        return nullptr;
    }
    auto m = std::make_unique<StreamMedia>();
    m->file = std::move(bytes);
    // For example 4000000 bit/s at 25 fps gives 20000 bytes per picture interval, which for Ts is
    // rounded down to 106 packets, 19928 bytes.
    size_t tick = static_cast<size_t>(profile.nBitrate) / 8 / static_cast<size_t>(profile.nFps);
    // Transport streams keep whole packets in every interval, so padding stays in whole packets.
    if (packaging == Packaging::Ts) tick = std::max<size_t>(188, tick / 188 * 188);
    m->nTickBytes = std::max<size_t>(tick, 1);
    // A loop of one entry makes FramesBytes simply frames * nTickBytes.
    m->sizes.prefix = {0, m->nTickBytes};
    return m;
}

std::unique_ptr<StreamMedia> Build(const CameraCfg& cfg, const MediaProfile& profile, std::string& strError)
{
    const Packaging packaging = cfg.ePackaging;
    std::unique_ptr<StreamMedia> m;
    if (!cfg.strFile.empty()) {
        m = FromFile(cfg.strFile, profile, packaging, strError);
        if (!m) return nullptr;
    } else {
        m = std::make_unique<StreamMedia>();
        m->clip = ClipCache::Instance().Get(profile, strError);
        if (!m->clip) return nullptr;
    }
    m->info.bH265 = profile.IsH265();
    m->info.nWidth = profile.nWidth;
    m->info.nHeight = profile.nHeight;
    m->info.nFps = profile.nFps;
    m->info.eAudio = profile.eAudio;
    m->info.bVendorHeader = cfg.strMake == "hikvision";
    // FromFile has already filled the size table.
    if (m->file) return m;
    auto packager = MakePackager(packaging, m->info);
    PackagedBytes out;
    packager->Begin(out);
    m->sizes.nBegin = out.bytes.size();
    m->sizes.prefix.push_back(0);
    const int64_t t = 1700000000000;
    for (size_t i = 0; i < m->clip->video.size(); ++i) {
        out.bytes.clear();
        packager->Video(m->clip->video[i], t, out);
        if (!m->clip->audio.empty()) packager->Audio(m->clip->audio[i].data(), m->clip->audio[i].size(), t, false, out);
        m->sizes.prefix.push_back(m->sizes.prefix.back() + out.bytes.size());
    }
    return m;
}

}  // namespace

const StreamMedia* CameraMedia::Media(bool sub, std::string& strError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool useSub = sub && m_cfg.bHasSub;
    auto& slot = useSub ? m_sub : m_main;
    // The lock is held while the clip is made, so a second caller waits instead of encoding again.
    // A failure leaves the slot empty and the next call tries once more.
    if (!slot) slot = Build(m_cfg, useSub ? m_cfg.sub : m_cfg.main, strError);
    return slot.get();
}

bool CameraMedia::RecordFileBytes(const RecordFileCfg& rec, uint64_t& bytes, std::string& strError)
{
    const StreamMedia* m = Media(false, strError);
    if (!m) return false;
    const uint64_t frames = (rec.nEnd - rec.nBegin) * static_cast<uint64_t>(m->info.nFps);
    const uint64_t raw = (m->file ? 0 : m->sizes.nBegin) + m->sizes.FramesBytes(frames);
    PackagedBytes pad;
    // The padding depends on the total so far, so it is asked for last.
    MakePackager(m_cfg.ePackaging, m->info)->Pad(raw, pad);
    bytes = raw + pad.bytes.size();
    return true;
}

}  // namespace vcore
