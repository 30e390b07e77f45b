/*
 * Opens, finds and closes the RTSP sessions of site cameras. The public open methods each fill an
 * RtspSessionParams and pass it to Open, which gets a sequence number, opens the session,
 * registers it under (handle, seq) and only then starts delivery. m_mutex guards the map alone:
 * sessions are opened, closed and fed with voice outside it, through shared pointers that keep
 * them alive after their entry is gone.
 */
#include "SiteStreams.h"

#include "Platform.h"

namespace vcore {

SiteStreams& SiteStreams::Instance()
{
    static SiteStreams streams;
    return streams;
}

// On failure the session's result is returned, nothing is registered and *pnSeq stays untouched.
int32_t SiteStreams::Open(RtspSessionParams p, StreamKind kind, int32_t timeoutMs, int32_t* pnSeq)
{
    p.nSeq = Platform::Instance().NewSeq();
    // These are copied now because p is moved into the session below, while the map entry still
    // needs them.
    const int32_t handle = p.nHandle, seq = p.nSeq;
    const std::string camera = p.strCameraId;
    // A caller's timeout of zero or less means the device's own, 5000 ms unless configured.
    if (timeoutMs <= 0) timeoutMs = p.endpoint.nTimeoutMs;
    std::shared_ptr<RtspSession> session;
    if (const int32_t r = RtspSession::Open(std::move(p), timeoutMs, session)) return r;
    {
        // The entry must exist before Start, or a callback for the first block could not find or
        // close its own stream by seq.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mapOpen[{handle, seq}] = Entry{kind, camera, session};
    }
    *pnSeq = seq;
    // As an emulated stream's: the first block no earlier than the open latency after the open.
    session->Start(Platform::Instance().OpenLatency());
    return VORTA_OK;
}

int32_t SiteStreams::OpenLive(int32_t handle, const CameraCfg& cam, bool sub, int32_t mediaType, VORTA_MEDIA_DATA_CB fn,
                              void* user, int32_t timeoutMs, int32_t* pnSeq)
{
    RtspSessionParams p;
    p.nHandle = handle;
    p.strCameraId = cam.strId;
    p.ePurpose = RtspPurpose::Live;
    p.nMediaType = mediaType;
    p.fnData = fn;
    p.pUser = user;
    // A request for the sub stream falls back to the main one when the camera has no sub URI. The
    // camera must have site set, here and in the other opens.
    p.endpoint = cam.site->Endpoint(sub && !cam.site->strSub.empty() ? cam.site->strSub : cam.site->strMain);
    return Open(std::move(p), StreamKind::Live, timeoutMs, pnSeq);
}

// Clips the request to the recorded span. With files 100 to 200 and 200 to 300 on one URI, a
// request for 150 to 400 replays 150 to 300.
int32_t SiteStreams::OpenRecord(int32_t handle, const CameraCfg& cam, const std::vector<RecordFileCfg>& files,
                                uint64_t start, uint64_t end, bool backward, VORTA_MEDIA_DATA_CB fn, void* user,
                                int32_t timeoutMs, int32_t* pnSeq)
{
    if (files.empty()) return VORTA_ERR_NO_RECORD;
    // One replay session serves the range from one URI: the files that share the first one's.
    const std::string& uri = cam.site->ReplayUri(files.front());
    // The latest end is taken by maximum, since files sorted by begin may still overlap and the
    // last one need not end last.
    uint64_t last = files.front().nEnd;
    for (const auto& f : files)
        if (cam.site->ReplayUri(f) == uri) last = std::max(last, f.nEnd);
    RtspSessionParams p;
    p.nHandle = handle;
    p.strCameraId = cam.strId;
    p.ePurpose = RtspPurpose::Record;
    p.nMediaType = VORTA_MEDIA_RECORD;
    p.fnData = fn;
    p.pUser = user;
    p.endpoint = cam.site->Endpoint(uri);
    p.nStart = std::max(start, files.front().nBegin);
    p.nEnd = std::min(end, last);
    p.bBackward = backward;
    // An empty range after clipping returns before any contact with the device.
    if (p.nEnd <= p.nStart) return VORTA_ERR_NO_RECORD;
    return Open(std::move(p), StreamKind::Record, timeoutMs, pnSeq);
}

// The kind is the caller's and is stored with the entry; SendTalk reaches only entries of kind
// Talk or Call.
int32_t SiteStreams::OpenTalk(int32_t handle, StreamKind kind, const CameraCfg& cam, int32_t audioType,
                              int32_t sampleRate, VORTA_MEDIA_DATA_CB fn, void* user, int32_t timeoutMs, int32_t* pnSeq)
{
    if (cam.site->strBackchannel.empty()) return VORTA_ERR_UNSUPPORTED;
    RtspSessionParams p;
    p.nHandle = handle;
    p.strCameraId = cam.strId;
    p.ePurpose = RtspPurpose::Talk;
    p.nMediaType = VORTA_MEDIA_TALK;
    p.fnData = fn;
    p.pUser = user;
    p.endpoint = cam.site->Endpoint(cam.site->strBackchannel);
    p.nTalkAudioType = audioType;
    p.nTalkSampleRate = sampleRate;
    return Open(std::move(p), kind, timeoutMs, pnSeq);
}

// A seq that exists under another kind counts as not found. The returned pointer stays valid even
// if another thread closes the stream meanwhile.
std::shared_ptr<RtspSession> SiteStreams::Find(int32_t handle, int32_t seq, StreamKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapOpen.find({handle, seq});
    if (it == m_mapOpen.end() || it->second.eKind != kind) return nullptr;
    return it->second.session;
}

// Removes the matching entries and hands their sessions to the caller to close once the lock is
// released. The predicate runs with m_mutex held, so it must not call back into this class: the
// mutex is not recursive.
std::vector<std::shared_ptr<RtspSession>>
SiteStreams::Take(const std::function<bool(int32_t handle, const Entry&)>& match)
{
    std::vector<std::shared_ptr<RtspSession>> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_mapOpen.begin(); it != m_mapOpen.end();) {
        if (match(it->first.first, it->second)) {
            taken.push_back(it->second.session);
            it = m_mapOpen.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

int32_t SiteStreams::Close(int32_t handle, int32_t seq, StreamKind kind)
{
    std::shared_ptr<RtspSession> s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapOpen.find({handle, seq});
        if (it == m_mapOpen.end() || it->second.eKind != kind) return VORTA_ERR_INVALID_SEQ;
        s = it->second.session;
        // Erasing under the lock lets just one of two concurrent closes win; the other gets
        // VORTA_ERR_INVALID_SEQ. The session is closed after the lock is released, so a slow close
        // does not block other streams.
        m_mapOpen.erase(it);
    }
    s->Close();
    return VORTA_OK;
}

// Returns how many streams were closed, 0 when none matched.
int32_t SiteStreams::CloseOfCamera(int32_t handle, const std::string& camera, StreamKind kind)
{
    auto taken =
        Take([&](int32_t h, const Entry& e) { return h == handle && e.eKind == kind && e.strCamera == camera; });
    for (auto& s : taken) s->Close();
    return static_cast<int32_t>(taken.size());
}

void SiteStreams::CloseOfHandle(int32_t handle)
{
    for (auto& s : Take([&](int32_t h, const Entry&) { return h == handle; })) s->Close();
}

void SiteStreams::CloseAll()
{
    for (auto& s : Take([](int32_t, const Entry&) { return true; })) s->Close();
    // The wait comes after all taken sessions were told to close, so it can cover their teardowns
    // too.
    WaitRtspTeardowns();
}

int32_t SiteStreams::SendTalk(int32_t handle, const uint8_t* data, int32_t len)
{
    // Sessions are collected under the lock and sent to after it, so sending does not hold up
    // opens and closes.
    std::vector<std::shared_ptr<RtspSession>> talks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [key, e] : m_mapOpen)
            if (key.first == handle && (e.eKind == StreamKind::Talk || e.eKind == StreamKind::Call))
                talks.push_back(e.session);
    }
    if (talks.empty()) return VORTA_ERR_INVALID_SEQ;
    int32_t result = VORTA_OK;
    // A failing talk does not stop the others from getting the data. The last error is returned,
    // even if a later send succeeds.
    for (auto& t : talks)
        if (const int32_t r = t->SendTalk(data, len)) result = r;
    return result;
}

}  // namespace vcore
