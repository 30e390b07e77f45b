// PTZ commands and the switch-plan store.
#include <chrono>
#include <sstream>
#include <thread>

#include "CoreCall.h"
#include "Vorta_Core.h"

using namespace vcore;

namespace {

// Every camera id of a ',' separated list must exist; the count of ids or the refusal.
int32_t CheckCameraList(const char* list, int32_t& count)
{
    count = 0;
    std::stringstream ss(list);
    std::string id;
    // "a,b" counts 2 and a trailing comma adds nothing, while "a,,b" has an empty id and is
    // refused. An empty list never enters the loop and ends as a parameter error.
    while (std::getline(ss, id, ',')) {
        if (id.empty() || !Platform::Instance().Camera(id)) return VORTA_ERR_NO_CAMERA;
        ++count;
    }
    return count > 0 ? VORTA_OK : VORTA_ERR_PARAM;
}

// Checks a new camera list (null: unchanged) before the store is locked: camera look-ups take the
// platform's lock, which is never taken inside the store's.
int32_t CheckNewCameras(const char* cameras, int32_t& count)
{
    count = 0;
    if (!cameras) return VORTA_OK;
    // The length must stay below the field size to leave room for the terminating zero, so no id
    // is cut off when the list is stored.
    if (std::string(cameras).size() >= sizeof(VORTA_SWITCH_INFO::szCameraIds)) return VORTA_ERR_PARAM;
    return CheckCameraList(cameras, count);
}

// Fills name, interval, cameras and monitor of a plan; null texts and an interval < 0 keep what is there.
void FillPlan(VORTA_SWITCH_INFO& info, const char* name, int32_t interval, const char* cameras, int32_t count,
              const char* monitor)
{
    // The list and its count change together; with null cameras the count argument is ignored.
    if (cameras) {
        CopyField(info.szCameraIds, sizeof info.szCameraIds, cameras);
        info.nCameraCount = count;
    }
    if (name) CopyField(info.szName, sizeof info.szName, name);
    if (monitor) CopyField(info.szMonitorId, sizeof info.szMonitorId, monitor);
    if (interval >= 0) info.nInterval = interval;
}

// Journals only what the caller gave: null texts and a negative interval are left out, matching
// what FillPlan leaves unchanged.
nlohmann::json PlanArgs(const char* name, int32_t interval, const char* cameras, const char* monitor)
{
    nlohmann::json a = nlohmann::json::object();
    if (name) a["name"] = name;
    if (interval >= 0) a["interval"] = interval;
    if (cameras) a["cameras"] = cameras;
    if (monitor) a["monitor"] = monitor;
    return a;
}

int32_t Add(const char* op, int32_t handle, int32_t* pnSwitchId, const char* name, int32_t interval,
            const char* cameras, const char* monitor, int32_t timeout)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        // Filled before the checks, so refused calls show their arguments in the journal as well.
        rec.args = PlanArgs(name, interval, cameras, monitor);
        rec.args["timeout"] = timeout;
        // A new plan has no earlier values to keep, so unlike in Modify every text is required and
        // the interval must be positive.
        if (!pnSwitchId || !name || !cameras || !monitor || interval <= 0) return VORTA_ERR_PARAM;
        Platform& pf = Platform::Instance();
        int32_t count = 0;
        if (const int32_t r = CheckNewCameras(cameras, count)) return r;
        // Zeroed, so fields that FillPlan does not set have a defined value.
        VORTA_SWITCH_INFO info{};
        FillPlan(info, name, interval, cameras, count, monitor);
        // Held from taking the id to storing the plan, so other calls see the new plan either
        // complete or not at all.
        std::lock_guard<std::mutex> lock(pf.SwitchMutex());
        info.nSwitchId = pf.NextSwitchId();
        pf.SwitchPlans()[info.nSwitchId] = info;
        *pnSwitchId = info.nSwitchId;
        // Added only on success; the journal entry of a refused call has no id.
        rec.args["id"] = info.nSwitchId;
        return VORTA_OK;
    });
}

int32_t Modify(const char* op, int32_t handle, int32_t id, const char* name, int32_t interval, const char* cameras,
               const char* monitor, int32_t timeout)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.args = PlanArgs(name, interval, cameras, monitor);
        rec.args["id"] = id;
        rec.args["timeout"] = timeout;
        Platform& pf = Platform::Instance();
        int32_t count = 0;
        // Runs before the plan is looked up, so an unknown camera is reported even when the plan
        // id is unknown too, and a refused list leaves the plan untouched.
        if (const int32_t r = CheckNewCameras(cameras, count)) return r;
        std::lock_guard<std::mutex> lock(pf.SwitchMutex());
        auto it = pf.SwitchPlans().find(id);
        if (it == pf.SwitchPlans().end()) return VORTA_ERR_NO_SWITCH;
        // Changes the stored plan in place, which is why the lock must still be held.
        FillPlan(it->second, name, interval, cameras, count, monitor);
        return VORTA_OK;
    });
}

}  // namespace

extern "C" {

int32_t VORTA_PtzDirection(int32_t nPDLLHandle, const VORTA_PTZ_PARAM* pParam, int32_t nTimeout)
{
    return CoreCall("PtzDirection", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pParam) return VORTA_ERR_PARAM;
        // The field need not end in a zero; FieldText stops at its size.
        const std::string camera = FieldText(pParam->szCameraId, sizeof pParam->szCameraId);
        rec.args = {{"camera", camera},
                    {"command", pParam->nCommand},
                    {"speed", pParam->nSpeed},
                    {"action", pParam->nAction},
                    {"timeout", nTimeout}};
        // An inner function, so that every outcome, refusals included, passes through the command
        // record below.
        auto result = [&]() -> int32_t {
            std::shared_ptr<CameraMedia> cam;
            if (const int32_t r = UsableCamera(camera, cam)) return r;
            if (!cam->Cfg().bPtz) return VORTA_ERR_UNSUPPORTED;
            // Relies on the command codes being one unbroken range from VORTA_PTZ_UP to
            // VORTA_PTZ_IRIS_CLOSE.
            if (pParam->nCommand < VORTA_PTZ_UP || pParam->nCommand > VORTA_PTZ_IRIS_CLOSE) return VORTA_ERR_PARAM;
            const int32_t delay = cam->Cfg().nPtzDelayMs;
            // The camera's answer takes its configured time; a shorter timeout gives up first.
            if (nTimeout > 0 && delay > nTimeout) {
                std::this_thread::sleep_for(std::chrono::milliseconds(nTimeout));
                return VORTA_ERR_TIMEOUT;
            }
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // The configured result is returned as it is, so a camera can be set up to answer with
            // an error.
            return cam->Cfg().nPtzResult;
        }();
        // Records what was asked and how it ended. Calls that CoreCall answers itself, by script
        // or for an unknown handle, do not get here, nor does a null pParam.
        Platform::Instance().AddPtzCommand({{"handle", nPDLLHandle},
                                            {"camera", camera},
                                            {"command", pParam->nCommand},
                                            {"speed", pParam->nSpeed},
                                            {"action", pParam->nAction},
                                            {"result", result}});
        return result;
    });
}

int32_t QuerySwitchList(int32_t nPDLLHandle, VORTA_SWITCH_LIST* pList, int32_t nTimeout)
{
    return CoreCall("QuerySwitchList", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.args = {{"timeout", nTimeout}};
        // A capacity of 0 with null pPlans is allowed and asks just for the count.
        if (!pList || pList->nCapacity < 0 || (pList->nCapacity > 0 && !pList->pPlans)) return VORTA_ERR_PARAM;
        Platform& pf = Platform::Instance();
        std::lock_guard<std::mutex> lock(pf.SwitchMutex());
        int32_t n = 0;
        for (const auto& [id, info] : pf.SwitchPlans()) {
            // Counting goes on after the array is full. With room for 2 and 5 plans stored, two
            // are copied, nCount is 5 and the call returns VORTA_ERR_BUFFER_SMALL, so the caller
            // can retry with enough room.
            if (n < pList->nCapacity) pList->pPlans[n] = info;
            ++n;
        }
        pList->nCount = n;
        rec.args["count"] = n;
        return n > pList->nCapacity ? VORTA_ERR_BUFFER_SMALL : VORTA_OK;
    });
}

int32_t QuerySwitchInfo(int32_t nPDLLHandle, int32_t nSwitchId, VORTA_SWITCH_INFO* pInfo)
{
    return CoreCall("QuerySwitchInfo", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.args = {{"id", nSwitchId}};
        if (!pInfo) return VORTA_ERR_PARAM;
        Platform& pf = Platform::Instance();
        std::lock_guard<std::mutex> lock(pf.SwitchMutex());
        // The lock is held until the plan has been copied out, so the caller cannot get a
        // half-changed one.
        auto it = pf.SwitchPlans().find(nSwitchId);
        if (it == pf.SwitchPlans().end()) return VORTA_ERR_NO_SWITCH;
        *pInfo = it->second;
        return VORTA_OK;
    });
}

int32_t ModifySwitch(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, const char* szCameraIds,
                     const char* szMonitorId, int32_t nTimeout)
{
    // The interval -1 tells Modify to keep the stored one.
    return Modify("ModifySwitch", nPDLLHandle, nSwitchId, szName, -1, szCameraIds, szMonitorId, nTimeout);
}

int32_t ModifySwitchEx(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, int32_t nInterval,
                       const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
{
    // Refused here because Modify would take a negative interval as "keep" and store a 0. The
    // refusal still goes through CoreCall, so it is journaled, and a scripted result or an unknown
    // handle takes precedence.
    if (nInterval <= 0) {
        return CoreCall("ModifySwitchEx", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
            rec.args = {{"id", nSwitchId}, {"interval", nInterval}};
            return VORTA_ERR_PARAM;
        });
    }
    return Modify("ModifySwitchEx", nPDLLHandle, nSwitchId, szName, nInterval, szCameraIds, szMonitorId, nTimeout);
}

int32_t AddSwitch(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, const char* szCameraIds,
                  const char* szMonitorId, int32_t nTimeout)
{
    // Plans added without an interval get 10.
    return Add("AddSwitch", nPDLLHandle, pnSwitchId, szName, 10, szCameraIds, szMonitorId, nTimeout);
}

int32_t AddSwitchEx(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, int32_t nInterval,
                    const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
{
    return Add("AddSwitchEx", nPDLLHandle, pnSwitchId, szName, nInterval, szCameraIds, szMonitorId, nTimeout);
}

int32_t DelSwitch(int32_t nPDLLHandle, int32_t nSwitchId, int32_t nTimeout)
{
    return CoreCall("DelSwitch", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.args = {{"id", nSwitchId}, {"timeout", nTimeout}};
        Platform& pf = Platform::Instance();
        std::lock_guard<std::mutex> lock(pf.SwitchMutex());
        // erase returns the number of plans removed, so 0 means that the id was unknown.
        return pf.SwitchPlans().erase(nSwitchId) ? VORTA_OK : VORTA_ERR_NO_SWITCH;
    });
}

}  // extern "C"
