// Lifecycle, login, camera and device lists, device queries, sequence numbers.
#include <cstring>

#include "CoreCall.h"
#include "Log.h"
#include "Vorta_Core.h"

using namespace vcore;

namespace vcore {

// Tells an unknown camera from one that is offline, in that order. For an offline camera out is
// already set, so callers must go by the result and not by the pointer.
int32_t UsableCamera(const std::string& id, std::shared_ptr<CameraMedia>& out)
{
    out = Platform::Instance().Camera(id);
    if (!out) return VORTA_ERR_NO_CAMERA;
    if (!out->Online()) return VORTA_ERR_CHANNEL_OFFLINE;
    return VORTA_OK;
}

}  // namespace vcore

namespace {

// Fills a caller's array of fixed-size records. The count is the full number of items, not the
// number copied, so a caller can ask with capacity 0 and a null array, then allocate and ask
// again.
template <class T, class Fill>
int32_t CopyList(const std::vector<T>& items, void* array, int32_t capacity, int32_t* pnCount, Fill fill,
                 size_t recordSize)
{
    if (!pnCount || capacity < 0 || (capacity > 0 && !array)) return VORTA_ERR_PARAM;
    *pnCount = static_cast<int32_t>(items.size());
    // With 5 items and capacity 3, three records are written, the count is 5 and the result is
    // VORTA_ERR_BUFFER_SMALL. The records that fit are valid even then.
    const int32_t n = std::min<int32_t>(capacity, static_cast<int32_t>(items.size()));
    // The array comes in as void, so the position is worked out in bytes from recordSize, which
    // must be the size of the record that fill writes.
    for (int32_t i = 0; i < n; ++i) fill(items[i], static_cast<uint8_t*>(array) + recordSize * static_cast<size_t>(i));
    return static_cast<int32_t>(items.size()) > capacity ? VORTA_ERR_BUFFER_SMALL : VORTA_OK;
}

int CodecNumber(const MediaProfile& p)
{
    // Every profile that is not H265 is reported as 4.
    return p.IsH265() ? 12 : 4;
}
int AudioNumber(AudioCodec a)
{
    // Any codec other than these two, None included, is reported as 0.
    return a == AudioCodec::ALaw ? 14 : a == AudioCodec::ULaw ? 22 : 0;
}

}  // namespace

extern "C" {

int32_t VORTA_Init(void)
{
    // Init and Cleanup write their own journal entries instead of going through CoreCall, with 0
    // for the handle and the number.
    const int32_t r = Platform::Instance().Init();
    Journal::Instance().Add("Init", 0, 0, nullptr, r, false);
    return r;
}

int32_t VORTA_Cleanup(void)
{
    const int32_t r = Platform::Instance().Cleanup();
    // The entry is added after the platform has been cleaned up, so the journal must still be
    // usable at that point.
    Journal::Instance().Add("Cleanup", 0, 0, nullptr, r, false);
    return r;
}

int32_t VORTA_Login(const char* szAddress, int32_t nPort, const char* szUser, const char* szPassword, int32_t* pnHandle)
{
    // The handle is kept in a local so that the caller's variable changes only on success, and so
    // that the log line after the call can use it.
    int32_t handle = 0;
    const int32_t r = CoreCall("Login", 0, NeedHandle::No, [&](CallRec& rec) -> int32_t {
        if (!szAddress || !szUser || !szPassword || !pnHandle) return VORTA_ERR_PARAM;
        // The password stays out of the journal and the log.
        rec.args = {{"address", szAddress}, {"port", nPort}, {"user", szUser}};
        const int32_t res = Platform::Instance().Login(szAddress, nPort, szUser, szPassword, handle);
        if (res == VORTA_OK) *pnHandle = handle;
        return res;
    });
    if (r == VORTA_OK) VCORE_LOG(4, "login of user %s, handle %d", szUser, handle);
    return r;
}

int32_t VORTA_Logout(int32_t nPDLLHandle)
{
    // No valid handle is demanded up front; Platform::Logout judges it and supplies the result.
    return CoreCall("Logout", nPDLLHandle, NeedHandle::No,
                    [&](CallRec&) -> int32_t { return Platform::Instance().Logout(nPDLLHandle); });
}

int32_t VORTA_GetCameraList(int32_t nPDLLHandle, VORTA_CAMERA_INFO* pArray, int32_t nCapacity, int32_t* pnCount)
{
    return CoreCall("GetCameraList", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.args = {{"capacity", nCapacity}};
        auto fill = [](const std::shared_ptr<CameraMedia>& cam, uint8_t* at) {
            VORTA_CAMERA_INFO info{};
            const CameraCfg& c = cam->Cfg();
            CopyField(info.szCameraId, sizeof info.szCameraId, c.strId);
            CopyField(info.szDeviceId, sizeof info.szDeviceId, c.strDevice);
            CopyField(info.szName, sizeof info.szName, c.strName);
            info.nOnline = cam->Online() ? 1 : 0;
            info.nChannel = c.nChannel;
            info.nVideoCodec = CodecNumber(c.main);
            info.nWidth = c.main.nWidth;
            info.nHeight = c.main.nHeight;
            info.nFrameRate = c.main.nFps;
            info.nAudioCodec = c.site ? c.nSiteAudioCode : AudioNumber(c.main.eAudio);
            info.nPtz = c.bPtz ? 1 : 0;
            std::memcpy(at, &info, sizeof info);
        };
        return CopyList(Platform::Instance().Cameras(), pArray, nCapacity, pnCount, fill, sizeof(VORTA_CAMERA_INFO));
    });
}

int32_t VORTA_GetDeviceList(int32_t nPDLLHandle, VORTA_DEVICE_INFO* pArray, int32_t nCapacity, int32_t* pnCount)
{
    return CoreCall("GetDeviceList", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.args = {{"capacity", nCapacity}};
        // Fetched once, as fill walks this list again for every device it writes.
        const auto cameras = Platform::Instance().Cameras();
        auto fill = [&](const DeviceCfg& d, uint8_t* at) {
            VORTA_DEVICE_INFO info{};
            CopyField(info.szDeviceId, sizeof info.szDeviceId, d.strId);
            CopyField(info.szName, sizeof info.szName, d.strName);
            CopyField(info.szAddress, sizeof info.szAddress, d.strAddress);
            info.nDeviceType = d.nType;
            // The comparison adds 1 for each camera that belongs to the device, so a device named
            // by three cameras gets 3. Offline cameras count as well.
            for (const auto& c : cameras) info.nChannels += c->Cfg().strDevice == d.strId;
            std::memcpy(at, &info, sizeof info);
        };
        return CopyList(Platform::Instance().Devices(), pArray, nCapacity, pnCount, fill, sizeof(VORTA_DEVICE_INFO));
    });
}

// Takes a camera id, not a device id: the camera's configuration names the device, whose type is
// returned.
int32_t VORTA_GetDeviceInfoById(int32_t nPDLLHandle, const char* szCameraId, int32_t* pnDeviceType)
{
    return CoreCall("GetDeviceInfoById", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!szCameraId || !pnDeviceType) return VORTA_ERR_PARAM;
        rec.args = {{"camera", szCameraId}};
        auto cam = Platform::Instance().Camera(szCameraId);
        DeviceCfg dev;
        // An unknown camera and a camera whose device cannot be found give the same error. The
        // null test has to come first, because the second lookup reads the camera's configuration.
        if (!cam || !Platform::Instance().Device(cam->Cfg().strDevice, dev)) return VORTA_ERR_NO_CAMERA;
        *pnDeviceType = dev.nType;
        rec.args["type"] = dev.nType;
        return VORTA_OK;
    });
}

int32_t VORTA_GetDevIdByChnId(int32_t nPDLLHandle, const char* szCameraId, char* szDeviceId)
{
    return CoreCall("GetDevIdByChnId", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!szCameraId || !szDeviceId) return VORTA_ERR_PARAM;
        rec.args = {{"camera", szCameraId}};
        auto cam = Platform::Instance().Camera(szCameraId);
        if (!cam) return VORTA_ERR_NO_CAMERA;
        // There is no length parameter, so the caller's buffer must hold at least 64 bytes.
        CopyField(szDeviceId, 64, cam->Cfg().strDevice);
        rec.args["device"] = cam->Cfg().strDevice;
        return VORTA_OK;
    });
}

int32_t VORTA_GetDeviceTypeByDevId(int32_t nPDLLHandle, const char* szDeviceId, int32_t* pnDeviceType)
{
    return CoreCall("GetDeviceTypeByDevId", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!szDeviceId || !pnDeviceType) return VORTA_ERR_PARAM;
        rec.args = {{"device", szDeviceId}};
        DeviceCfg dev;
        // Here the id is the device's own, so a failed lookup has its own error code, unlike in
        // VORTA_GetDeviceInfoById.
        if (!Platform::Instance().Device(szDeviceId, dev)) return VORTA_ERR_NO_DEVICE;
        *pnDeviceType = dev.nType;
        rec.args["type"] = dev.nType;
        return VORTA_OK;
    });
}

int32_t VORTA_MakeSequence(int32_t nPDLLHandle, int32_t* pnSeq)
{
    return CoreCall("MakeSequence", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pnSeq) return VORTA_ERR_PARAM;
        // Only a number is handed out; no stream is opened for it. The same value goes to the
        // caller and into the call's record.
        rec.nSeq = *pnSeq = Platform::Instance().NewSeq();
        return VORTA_OK;
    });
}

}  // extern "C"
