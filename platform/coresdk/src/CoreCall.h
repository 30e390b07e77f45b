// The frame of every core operation: initialised? scripted result? known handle? then the
// operation itself; every call ends up in the journal with its key arguments.
#pragma once

#include <nlohmann/json.hpp>

#include "Journal.h"
#include "Platform.h"

namespace vcore {

struct CallRec {
    int32_t nSeq = 0;
    nlohmann::json args = nlohmann::json::object();
};

enum class NeedHandle { No, Yes };

template <class F>
int32_t CoreCall(const char* op, int32_t handle, NeedHandle need, F&& body)
{
    Platform& pf = Platform::Instance();
    CallRec rec;
    int32_t result = VORTA_OK;
    bool scripted = false;
    if (!pf.Initialised())
        result = VORTA_ERR_NOT_INIT;
    else if (pf.TakeScript(op, result))
        scripted = true;
    else if (need == NeedHandle::Yes && !pf.HasSession(handle))
        result = VORTA_ERR_INVALID_HANDLE;
    else
        result = body(rec);
    Journal::Instance().Add(op, handle, rec.nSeq, std::move(rec.args), result, scripted);
    return result;
}

// Text from the caller, bounded to its field (records) or taken as given (arguments).
inline std::string FieldText(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

// Closing one stream of a kind by its seq, with the call's further arguments journaled.
inline int32_t CloseBySeq(const char* op, int32_t handle, int32_t seq, StreamKind kind, nlohmann::json args)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        rec.nSeq = seq;
        rec.args = std::move(args);
        return Platform::Instance().CloseStream(handle, seq, kind);
    });
}

// Closing every stream of a kind that the login has open on a camera; the journal counts them.
inline int32_t CloseByCamera(const char* op, int32_t handle, const char* camera, StreamKind kind, int32_t timeout)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!camera) return VORTA_ERR_PARAM;
        rec.args = {{"camera", camera}, {"timeout", timeout}};
        rec.args["closed"] = Platform::Instance().CloseStreamsOfCamera(handle, camera, kind);
        return VORTA_OK;
    });
}

// A camera that exists and is online, for opening streams: 0 or the refusal.
int32_t UsableCamera(const std::string& id, std::shared_ptr<CameraMedia>& out);

}  // namespace vcore
