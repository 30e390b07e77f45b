// Record streams (playback and download), record queries.
#include <algorithm>

#include "Clock.h"
#include "CoreCall.h"
#include "SiteStreams.h"
#include "Vorta_Core.h"

using namespace vcore;

namespace {

// File picks records by their index, while Time and StreamType share the branch that picks them by
// time overlap. StreamType differs from Time only in that its stream type can change which media
// is asked for.
enum class RecordBy { File, Time, StreamType };

constexpr int32_t kModeBackward = 3;

int32_t OpenRecord(const char* op, RecordBy by, int32_t handle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                   uint32_t streamType, VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t timeout, nlohmann::json extra)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pnSeq || !pReq || !fnData) return VORTA_ERR_PARAM;
        const std::string camera = FieldText(pReq->szCameraId, sizeof pReq->szCameraId);
        rec.args = {{"camera", camera},
                    {"mode", pReq->nMode},
                    {"source", pReq->nSource},
                    {"start", pReq->nStartTime},
                    {"end", pReq->nEndTime}};
        rec.args.update(extra);
        std::shared_ptr<CameraMedia> cam;
        if (const int32_t r = UsableCamera(camera, cam)) return r;
        std::vector<RecordFileCfg> files;
        uint64_t start = pReq->nStartTime, end = pReq->nEndTime;
        if (by == RecordBy::File) {
            for (const auto& f : cam->Cfg().records)
                if (f.nIndex == pReq->nSource) files.push_back(f);
            if (files.empty()) return VORTA_ERR_NO_RECORD;
            start = start ? std::max(start, files[0].nBegin) : files[0].nBegin;
            end = end ? std::min(end, files[0].nEnd) : files[0].nEnd;
            if (end <= start) return VORTA_ERR_PARAM;
        } else {
            if (end <= start) return VORTA_ERR_PARAM;
            for (const auto& f : cam->Cfg().records)
                if ((pReq->nSource == 0 || f.nSourceType == pReq->nSource) && f.nEnd > start && f.nBegin < end)
                    files.push_back(f);
            std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.nBegin < b.nBegin; });
            if (files.empty()) return VORTA_ERR_NO_RECORD;
        }
        if (cam->Cfg().site) {
            const int32_t r = SiteStreams::Instance().OpenRecord(
                handle, cam->Cfg(), files, start, end, pReq->nMode == kModeBackward, fnData, pUser, timeout, pnSeq);
            if (r == VORTA_OK) rec.nSeq = *pnSeq;
            return r;
        }
        std::string err;
        StreamParams p;
        p.media = cam->Media(by == RecordBy::StreamType && streamType == 2, err);
        if (!p.media) {
            Platform::Instance().SetLastError(err);
            return VORTA_ERR_UNSUPPORTED;
        }
        p.segments = Stream::BuildSegments(files, start, end, *p.media);
        if (p.segments.empty()) return VORTA_ERR_NO_RECORD;
        // Mode 3 asks for backward play: the last group of pictures first.
        p.bBackward = pReq->nMode == kModeBackward;
        if (p.bBackward) std::reverse(p.segments.begin(), p.segments.end());
        p.nHandle = handle;
        p.eKind = StreamKind::Record;
        p.camera = cam;
        p.nMediaType = VORTA_MEDIA_RECORD;
        p.fnData = fnData;
        p.pUser = pUser;
        const int32_t r = Platform::Instance().OpenStream(std::move(p), pnSeq, [&](Stream& s) {
            s.SetRange(files, std::max(start, files.front().nBegin), std::min(end, files.back().nEnd));
        });
        if (r == VORTA_OK) rec.nSeq = *pnSeq;
        return r;
    });
}

// f runs on the emulated stream, site on a site camera's replay.
template <class F, class G>
int32_t WithRecordStream(const char* op, int32_t handle, int32_t seq, nlohmann::json args, F&& f, G&& site)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.nSeq = seq;
        rec.args = std::move(args);
        if (auto s = Platform::Instance().FindStream(handle, seq, StreamKind::Record)) return f(*s);
        if (auto r = SiteStreams::Instance().Find(handle, seq, StreamKind::Record)) return site(*r);
        return VORTA_ERR_INVALID_SEQ;
    });
}

}  // namespace

extern "C" {

int32_t VORTA_GetRecordStreamByFile(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                                    VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
{
    return OpenRecord("GetRecordStreamByFile", RecordBy::File, nPDLLHandle, pnSeq, pReq, 0, fnData, pUser, nTimeout,
                      {{"timeout", nTimeout}});
}

int32_t VORTA_GetRecordStreamByTime(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                                    VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
{
    return OpenRecord("GetRecordStreamByTime", RecordBy::Time, nPDLLHandle, pnSeq, pReq, 0, fnData, pUser, nTimeout,
                      {{"timeout", nTimeout}});
}

int32_t VORTA_GetRecordStreamByStreamType(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                                          uint32_t nStreamType, VORTA_MEDIA_DATA_CB fnData, void* pUser,
                                          int32_t nReserved, int32_t nTimeout, uint8_t bReserved)
{
    return OpenRecord(
        "GetRecordStreamByStreamType", RecordBy::StreamType, nPDLLHandle, pnSeq, pReq, nStreamType, fnData, pUser,
        nTimeout,
        {{"streamType", nStreamType}, {"reserved", nReserved}, {"timeout", nTimeout}, {"reservedFlag", bReserved}});
}

int32_t VORTA_PauseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return WithRecordStream(
        "PauseRecordStreamBySeq", nPDLLHandle, nSeq, {{"timeout", nTimeout}},
        [](Stream& s) -> int32_t { return s.Pause(true); }, [](RtspSession& r) -> int32_t { return r.Pause(true); });
}

int32_t VORTA_ResumeRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return WithRecordStream(
        "ResumeRecordStreamBySeq", nPDLLHandle, nSeq, {{"timeout", nTimeout}},
        [](Stream& s) -> int32_t { return s.Pause(false); }, [](RtspSession& r) -> int32_t { return r.Pause(false); });
}

int32_t VORTA_SeekRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime,
                                    int32_t nTimeout)
{
    return WithRecordStream(
        "SeekRecordStreamBySeq", nPDLLHandle, nSeq, {{"seek", nSeekTime}, {"end", nEndTime}, {"timeout", nTimeout}},
        [&](Stream& s) -> int32_t { return s.Seek(nSeekTime, nEndTime, Clock::Instance().NowMs()); },
        [&](RtspSession& r) -> int32_t { return r.Seek(nSeekTime, nEndTime); });
}

int32_t VORTA_SetRecordStreamSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout)
{
    return WithRecordStream(
        "SetRecordStreamSpeed", nPDLLHandle, nSeq, {{"speed", nSpeed}, {"timeout", nTimeout}},
        [&](Stream& s) -> int32_t {
            static const int kSteps[] = {1, 2, 4, 8, 16, 32, 64};
            if (std::find(std::begin(kSteps), std::end(kSteps), nSpeed) == std::end(kSteps))
                return static_cast<int32_t>(VORTA_ERR_PARAM);
            return s.SetSpeed(nSpeed, Clock::Instance().NowMs());
        },
        [&](RtspSession& r) -> int32_t { return r.SetSpeed(nSpeed); });
}

// Closing always waits for the stream's running callback, so the plain and the synchronous closes are one.
int32_t VORTA_CloseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return CloseBySeq("CloseRecordStreamBySeq", nPDLLHandle, nSeq, StreamKind::Record, {{"timeout", nTimeout}});
}

int32_t VORTA_SynchroCloseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return CloseBySeq("SynchroCloseRecordStreamBySeq", nPDLLHandle, nSeq, StreamKind::Record, {{"timeout", nTimeout}});
}

int32_t VORTA_CloseRecordStreamByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    return CloseByCamera("CloseRecordStreamByCameraId", nPDLLHandle, szCameraId, StreamKind::Record, nTimeout);
}

int32_t VORTA_SynchroCloseRecordStreamByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    return CloseByCamera("SynchroCloseRecordStreamByCameraId", nPDLLHandle, szCameraId, StreamKind::Record, nTimeout);
}

int32_t VORTA_QueryRecord(int32_t nPDLLHandle, const VORTA_RECORD_QUERY* pQuery, int32_t* pnCount, int32_t nTimeout)
{
    return CoreCall("QueryRecord", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pQuery || !pnCount) return VORTA_ERR_PARAM;
        const std::string camera = FieldText(pQuery->szCameraId, sizeof pQuery->szCameraId);
        rec.args = {{"camera", camera},
                    {"sourceType", pQuery->nSourceType},
                    {"recordType", pQuery->nRecordType},
                    {"start", pQuery->nStartTime},
                    {"end", pQuery->nEndTime},
                    {"timeout", nTimeout}};
        if (pQuery->nEndTime <= pQuery->nStartTime) return VORTA_ERR_PARAM;
        auto cam = Platform::Instance().Camera(camera);
        if (!cam) return VORTA_ERR_NO_CAMERA;
        std::vector<RecordFileCfg> found;
        for (const auto& f : cam->Cfg().records)
            if ((pQuery->nSourceType == 0 || f.nSourceType == pQuery->nSourceType) &&
                (pQuery->nRecordType == 0 || f.nRecordType == pQuery->nRecordType) && f.nEnd > pQuery->nStartTime &&
                f.nBegin < pQuery->nEndTime)
                found.push_back(f);
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.nBegin < b.nBegin; });
        std::vector<VORTA_RECORD_FILE> files;
        for (const auto& f : found) {
            uint64_t bytes = static_cast<uint64_t>(f.nSizeKB) * 1024;
            std::string err;
            if (!cam->Cfg().site && !cam->RecordFileBytes(f, bytes, err)) {
                Platform::Instance().SetLastError(err);
                return VORTA_ERR_UNSUPPORTED;
            }
            VORTA_RECORD_FILE e{};
            e.nIndex = f.nIndex;
            e.nSourceType = f.nSourceType;
            e.nRecordType = f.nRecordType;
            e.nBeginTime = f.nBegin;
            e.nEndTime = f.nEnd;
            e.nSizeKB = static_cast<uint32_t>(bytes / 1024);
            files.push_back(e);
        }
        *pnCount = static_cast<int32_t>(files.size());
        rec.args["count"] = *pnCount;
        return Platform::Instance().WithSession(nPDLLHandle, [&](Session& s) -> int32_t {
            s.mapQueries[camera] = std::move(files);
            return VORTA_OK;
        });
    });
}

int32_t VORTA_GetRecordInfo(int32_t nPDLLHandle, VORTA_RECORD_RESULT* pResult)
{
    return CoreCall("GetRecordInfo", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        // A capacity of 0 is allowed, even with a null array, and yields a count of 0. Negative
        // values must stop here, since nFirst is cast to an unsigned size below.
        if (!pResult || pResult->nCapacity < 0 || pResult->nFirst < 0 || (pResult->nCapacity > 0 && !pResult->pFiles))
            return VORTA_ERR_PARAM;
        const std::string camera = FieldText(pResult->szCameraId, sizeof pResult->szCameraId);
        rec.args = {{"camera", camera}, {"first", pResult->nFirst}, {"capacity", pResult->nCapacity}};
        return Platform::Instance().WithSession(nPDLLHandle, [&](Session& s) -> int32_t {
            auto it = s.mapQueries.find(camera);
            if (it == s.mapQueries.end()) return VORTA_ERR_NO_QUERY;
            const auto& files = it->second;
            int32_t n = 0;
            // Copies one page. With 5 stored files, nFirst 3 and capacity 10, it copies 2 files.
            // An nFirst of 5 or more copies none and still returns VORTA_OK, so a count of 0 marks
            // the end for a caller with a positive capacity.
            for (size_t i = static_cast<size_t>(pResult->nFirst); i < files.size() && n < pResult->nCapacity; ++i)
                pResult->pFiles[n++] = files[i];
            pResult->nCount = n;
            rec.args["count"] = n;
            return VORTA_OK;
        });
    });
}

}  // extern "C"
