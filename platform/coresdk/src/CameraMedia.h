// A configured camera with its clips (encoded on first use) and the byte sizes of its record files.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "SimConfig.h"

namespace vcore {

// Packaged bytes of one clip in one packaging: every clip picture (with its audio chunk) packages to
// the same size wherever it falls in a stream, so a record file's size follows from this table.
struct SizeTable {
    uint64_t nBegin = 0;
    std::vector<uint64_t> prefix;  // prefix[i] = bytes of pictures 0..i-1; back() = one loop
    uint64_t FramesBytes(uint64_t frames) const;
};

// What a camera's streams are made of: the encoded clip, or a media file served as it is (then every
// picture interval carries the next nTickBytes of the file, looped, so the file plays at the
// profile's bit rate).
struct StreamMedia {
    ClipPtr clip;
    std::shared_ptr<const std::vector<uint8_t>> file;
    size_t nTickBytes = 0;
    VideoInfo info;
    SizeTable sizes;
};

class CameraMedia {
public:
    explicit CameraMedia(CameraCfg cfg) : m_cfg(std::move(cfg)), m_bOnline(m_cfg.bOnline) {}

    const CameraCfg& Cfg() const { return m_cfg; }
    bool Online() const { return m_bOnline.load(); }
    void SetOnline(bool b) { m_bOnline.store(b); }

    // The clip and sizes of the main (sub = false) or sub stream; encodes on first use.
    // Null with strError when the clip cannot be made.
    const StreamMedia* Media(bool sub, std::string& strError);

    // Bytes of a whole record file as a download delivers them (a multiple of 1024).
    bool RecordFileBytes(const RecordFileCfg& rec, uint64_t& bytes, std::string& strError);

private:
    CameraCfg m_cfg;
    std::atomic<bool> m_bOnline;
    std::mutex m_mutex;
    std::unique_ptr<StreamMedia> m_main, m_sub;
};

}  // namespace vcore
