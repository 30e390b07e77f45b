/*
 * Picks the first talk device out of a JSON request and copies three integers of its audio, with 0
 * standing for whatever is absent or unusable; only a null or unparsable text is a failure.
 */
#include "voice/BroadcastRequest.h"

#include <nxo/DJsonReader.h>

namespace {

int32_t IntMember(const nlohmann::json& obj, const char* szName)
{
    if (!obj.is_object()) return 0;
    auto it = obj.find(szName);
    if (it == obj.end() || !it->is_number_integer()) return 0;
    const auto v = it->get<int64_t>();
    // Read as 64 bits first so that the range can be checked: 3000000000 gives 0 instead of a
    // wrapped value.
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

const nlohmann::json* FirstTalkDevice(const nlohmann::json& doc)
{
    if (!doc.is_object()) return nullptr;
    auto params = doc.find("params");
    if (params == doc.end() || !params->is_object()) return nullptr;
    auto list = params->find("TalkDevList");
    if (list == params->end() || !list->is_array() || list->empty()) return nullptr;
    return &(*list)[0];
}

}  // namespace

bool ReadBroadcastAudio(const char* szJson, BroadcastAudio& out)
{
    out = {};
    nlohmann::json doc;
    if (szJson == nullptr || !nxo::DJsonReader::Parse(szJson, doc)) return false;
    const nlohmann::json* pDev = FirstTalkDevice(doc);
    if (pDev == nullptr) return true;
    out.nAudioType = IntMember(*pDev, "AudioType");
    out.nAudioBit = IntMember(*pDev, "AudioBit");
    out.nSampleRate = IntMember(*pDev, "SampleRate");
    return true;
}
