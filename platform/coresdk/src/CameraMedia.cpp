#include "CameraMedia.h"

#include "ClipCache.h"

namespace vcore {

uint64_t SizeTable::FramesBytes(uint64_t frames) const {
    const uint64_t n = prefix.size() - 1;
    return (frames / n) * prefix.back() + prefix[frames % n];
}

namespace {

std::unique_ptr<StreamMedia> Build(const MediaProfile& profile, Packaging packaging, std::string& strError) {
    auto m = std::make_unique<StreamMedia>();
    m->clip = ClipCache::Instance().Get(profile, strError);
    if (!m->clip) return nullptr;
    m->info.bH265 = profile.IsH265();
    m->info.nWidth = profile.nWidth;
    m->info.nHeight = profile.nHeight;
    m->info.nFps = profile.nFps;
    m->info.eAudio = profile.eAudio;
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

const StreamMedia* CameraMedia::Media(bool sub, std::string& strError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool useSub = sub && m_cfg.bHasSub;
    auto& slot = useSub ? m_sub : m_main;
    if (!slot) slot = Build(useSub ? m_cfg.sub : m_cfg.main, m_cfg.ePackaging, strError);
    return slot.get();
}

bool CameraMedia::RecordFileBytes(const RecordFileCfg& rec, uint64_t& bytes, std::string& strError) {
    const StreamMedia* m = Media(false, strError);
    if (!m) return false;
    const uint64_t frames = (rec.nEnd - rec.nBegin) * static_cast<uint64_t>(m->info.nFps);
    const uint64_t raw = m->sizes.nBegin + m->sizes.FramesBytes(frames);
    PackagedBytes pad;
    MakePackager(m_cfg.ePackaging, m->info)->Pad(raw, pad);
    bytes = raw + pad.bytes.size();
    return true;
}

}  // namespace vcore
