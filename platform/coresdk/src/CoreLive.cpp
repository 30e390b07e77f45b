// Live streams.
#include "CoreCall.h"
#include "SiteStreams.h"
#include "Vorta_Core.h"

using namespace vcore;

namespace {

// Common path of both open calls. CoreCall runs the lambda only when the core is initialised, no
// result is scripted and the handle is known; it journals the returned code, so early returns are
// recorded too.
int32_t OpenLive(const char* op, int32_t handle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq, int32_t nPreview,
                 VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pnSeq || !pReq || !fnData) return VORTA_ERR_PARAM;
        const std::string camera = FieldText(pReq->szCameraId, sizeof pReq->szCameraId);
        // Preview 1 picks the sub stream even for stream type 1; with other preview values only
        // stream type 2 does.
        const bool sub = pReq->nStreamType == 2 || nPreview == 1;
        // Filled before the camera is looked up, so a refused open is still journaled with its
        // arguments.
        rec.args = {{"camera", camera},
                    {"streamType", pReq->nStreamType},
                    {"mediaType", pReq->nMediaType},
                    {"transport", pReq->nTransport},
                    {"preview", nPreview},
                    {"timeout", nTimeout}};
        std::shared_ptr<CameraMedia> cam;
        if (const int32_t r = UsableCamera(camera, cam)) return r;
        // Anything but live sound is opened as plain live, while the journal keeps the number the
        // caller sent.
        const int32_t mediaType =
            pReq->nMediaType == VORTA_MEDIA_LIVE_SOUND ? VORTA_MEDIA_LIVE_SOUND : VORTA_MEDIA_LIVE;
        if (cam->Cfg().site) {
            const int32_t r =
                SiteStreams::Instance().OpenLive(handle, cam->Cfg(), sub, mediaType, fnData, pUser, nTimeout, pnSeq);
            if (r == VORTA_OK) rec.nSeq = *pnSeq;
            return r;
        }
        std::string err;
        StreamParams p;
        p.media = cam->Media(sub, err);
        if (!p.media) {
            Platform::Instance().SetLastError(err);
            return VORTA_ERR_UNSUPPORTED;
        }
        p.nHandle = handle;
        p.eKind = StreamKind::Live;
        // The media belongs to the CameraMedia and p.media is a plain pointer into it, so the
        // camera is handed over along with it.
        p.camera = cam;
        p.nMediaType = mediaType;
        p.fnData = fnData;
        p.pUser = pUser;
        const int32_t r = Platform::Instance().OpenStream(std::move(p), pnSeq);
        // Only a successful open has a number to copy; otherwise the journal entry keeps seq 0.
        if (r == VORTA_OK) rec.nSeq = *pnSeq;
        return r;
    });
}

}  // namespace

extern "C" {

int32_t VORTA_GetRealStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                            VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
{
    return OpenLive("GetRealStream", nPDLLHandle, pnSeq, pReq, 0, fnData, pUser, nTimeout);
}

int32_t VORTA_GetRealStreamPreview(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                                   int32_t nPreview, VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
{
    return OpenLive("GetRealStreamPreview", nPDLLHandle, pnSeq, pReq, nPreview, fnData, pUser, nTimeout);
}

int32_t VORTA_CloseRealStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    // The timeout goes into the journal only; CloseStream is not given it.
    return CloseBySeq("CloseRealStreamBySeq", nPDLLHandle, nSeq, StreamKind::Live, {{"timeout", nTimeout}});
}

}  // extern "C"
