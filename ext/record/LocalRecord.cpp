// Recordings of running streams: the player's own recording and the converter recording of the
// stream's received data.
#include "record/LocalRecord.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "core/PlayerResult.h"
#include "LumoPlayer.h"
#include "record/ConverterRecord.h"
#include "record/FileNameField.h"
#include "stream/MediaDataPath.h"
#include "VortaConverter.h"

namespace {

// The stream's player, under the play registry lock the caller holds; null when there is no such
// stream or it has no player yet.
CLumoPlayer* PlayerOfStream(int32_t h, int32_t seq)
{
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
    if (it == VortaDllExt.m_mapSeqToPlayer.end() || it->second.nPort == kNoPort) return nullptr;
    return it->second.pPlayer;
}

}  // namespace

ExtResult StartPlayerRecord(int32_t h, int32_t seq, const char* szFileName, int32_t nType)
{
    if (szFileName == nullptr) return ExtResult::kBadArgument;
    if (!FitsPathField(szFileName)) return ExtResult::kNameTooLong;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = PlayerOfStream(h, seq);
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    if (PlayerSucceeded(pPlayer->startRecord(szFileName, nType))) return ExtResult::kOk;
    API_LOG("VORTA_StartRecord", kLogFailure,
            "[VORTA_CORE]pLumoPlayer->startRecord return error szFilename[%s],data_type[%d]", szFileName, nType);
    return ExtResult::kRefused;
}

ExtResult StopPlayerRecord(int32_t h, int32_t seq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = PlayerOfStream(h, seq);
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    return PlayerSucceeded(pPlayer->stopRecord()) ? ExtResult::kOk : ExtResult::kRefused;
}

ExtResult StartConverterRecord(int32_t h, int32_t seq, const char* szFileName, uint32_t nFormat)
{
    if (szFileName == nullptr) return ExtResult::kBadArgument;
    if (!FitsPathField(szFileName)) return ExtResult::kNameTooLong;
    std::unique_ptr<CConverterRecording> old;
    ExtResult ret = ExtResult::kOk;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        if (it == VortaDllExt.m_mapSeqToPlayer.end()) return ExtResult::kOk;
        PlayInfo& info = it->second;
        int64_t hNew = 0;
        if (info.nVideoEncodeType != 0 && VCONV_CarriesVideo(nFormat, info.nVideoEncodeType) == 0) {
            // The stream's first key frame would be refused: no file that would stay empty is made.
            API_LOG("VORTA_StartRecordEx", kLogFailure,
                    "[VORTA_EXT]nSeq=%d: format %u cannot carry the stream's video (encode type %u), file %s not made",
                    seq, nFormat, info.nVideoEncodeType, szFileName);
            ret = ExtResult::kConverterRefused;
        } else if (VCONV_Create(nFormat, szFileName, static_cast<uint32_t>(std::strlen(szFileName)), &hNew) !=
                   VCONV_OK) {
            ret = ExtResult::kConverterRefused;
        } else if (auto* pNew = new (std::nothrow) CConverterRecording(hNew, info.nSeq); pNew == nullptr) {
            VCONV_Destroy(hNew);
            ret = ExtResult::kConverterRefused;
        } else {
            old = TakeConverterRecord(info);
            info.pRecording.reset(pNew);
            // The file begins with the key picture of the group the stream is in.
            if (const CPlayStream* pStream = FindPlayStream(info); pStream != nullptr)
                pNew->Feed(pStream->gop.Data(), static_cast<uint32_t>(pStream->gop.Size()), true);
        }
    }
    // Outside the play registry lock: writing the container's end may take a while.
    old.reset();
    return ret;
}

ExtResult StopConverterRecord(int32_t h, int32_t seq)
{
    std::unique_ptr<CConverterRecording> recording;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        if (it != VortaDllExt.m_mapSeqToPlayer.end()) recording = TakeConverterRecord(it->second);
    }
    return recording != nullptr && recording->Finish() ? ExtResult::kDataLost : ExtResult::kOk;
}
