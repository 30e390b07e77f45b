// The open streams of site cameras, by (handle, seq), beside the emulator's own: opening them on
// the camera's device, closing them with their login, routing the operator's voice to the talks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RtspSession.h"
#include "SimConfig.h"
#include "Stream.h"

namespace vcore {

class SiteStreams {
public:
    static SiteStreams& Instance();

    // Each open writes *pnSeq before the stream's first block; the result of the device otherwise.
    int32_t OpenLive(int32_t handle, const CameraCfg& cam, bool sub, int32_t mediaType, VORTA_MEDIA_DATA_CB fn,
                     void* user, int32_t timeoutMs, int32_t* pnSeq);
    // A replay of [start, end) from the record files found for the request (sorted by begin).
    int32_t OpenRecord(int32_t handle, const CameraCfg& cam, const std::vector<RecordFileCfg>& files, uint64_t start,
                       uint64_t end, bool backward, VORTA_MEDIA_DATA_CB fn, void* user, int32_t timeoutMs,
                       int32_t* pnSeq);
    // sampleRate: the operator's capture rate (an AAC back channel must run at it).
    int32_t OpenTalk(int32_t handle, StreamKind kind, const CameraCfg& cam, int32_t audioType, int32_t sampleRate,
                     VORTA_MEDIA_DATA_CB fn, void* user, int32_t timeoutMs, int32_t* pnSeq);

    std::shared_ptr<RtspSession> Find(int32_t handle, int32_t seq, StreamKind kind);
    // VORTA_ERR_INVALID_SEQ when the handle has no such stream of that kind.
    int32_t Close(int32_t handle, int32_t seq, StreamKind kind);
    int32_t CloseOfCamera(int32_t handle, const std::string& camera, StreamKind kind);
    void CloseOfHandle(int32_t handle);
    void CloseAll();

    // The operator's voice (talk frames) to every talk and call of the handle on a site camera;
    // VORTA_ERR_INVALID_SEQ when there is none.
    int32_t SendTalk(int32_t handle, const uint8_t* data, int32_t len);

private:
    struct Entry {
        StreamKind eKind;
        std::string strCamera;
        std::shared_ptr<RtspSession> session;
    };
    int32_t Open(RtspSessionParams p, StreamKind kind, int32_t timeoutMs, int32_t* pnSeq);
    std::vector<std::shared_ptr<RtspSession>> Take(const std::function<bool(int32_t handle, const Entry&)>& match);

    std::mutex m_mutex;
    std::map<std::pair<int32_t, int32_t>, Entry> m_mapOpen;
};

}  // namespace vcore
