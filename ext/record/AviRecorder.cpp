// The recording player of an AVI download.
#include "record/AviRecorder.h"

#include <chrono>
#include <thread>

#include "core/ExtLog.h"
#include "core/ExtPlatform.h"
#include "core/ExtVocabulary.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "stream/Packaging.h"
#include "core/PlayerResult.h"

namespace {

constexpr uint32_t kAviSourceBuf = 0x200000;
constexpr int kAviFeedTries = 20;
constexpr auto kAviRetryWait = std::chrono::milliseconds(50);

}  // namespace

// Hands the player the bytes up to kAviFeedTries times, waiting between refusals (its source buffer
// is full). The download's mutex stays held (the record is in use), the download map's is not.
bool CAviRecorder::Feed(const uint8_t* p, uint32_t n)
{
    for (int i = 0; i < kAviFeedTries; ++i) {
        if (PlayerSucceeded(m_pPlayer->inputData(p, n))) return true;
        if (m_bStopping) return false;
        std::this_thread::sleep_for(kAviRetryWait);
    }
    return false;
}

bool CAviRecorder::OnFrame(const ZSP_FRAME& frame, const char* szFileName, CExtPlayerFactory& players)
{
    if (m_nProviderType == 0) {
        m_nProviderType = static_cast<uint32_t>(ToInt(ProviderTypeOfVendor(frame.nVendor)));
        m_bFirstFrame = true;
    }
    if (static_cast<int32_t>(frame.nFrameState) > 0 || frame.nFrameType == ZSP_FRAME_NONE) return false;
    // The recording player knows the own format and hikvision streams only.
    const auto eType = static_cast<ProviderType>(m_nProviderType);
    if (eType != ProviderType::kOwn && eType != ProviderType::kHikvision) return false;
    if (m_pPlayer == nullptr) {
        if (m_nPort == kNoPort) m_nPort = VortaDllExt.AllocPort();
        if (m_nPort == kNoPort) return false;
        m_pPlayer = players.Create(static_cast<int32_t>(m_nPort), static_cast<int32_t>(m_nProviderType));
        m_pPlayer->setStreamOpenMode(STREAME_FILE);
        m_pPlayer->EnableLargePicAdjustment(0);
    }
    if (m_bFirstFrame) {
        m_bFirstFrame = false;
        m_pPlayer->openStream(frame.pStreamData, 0, kAviSourceBuf);
        m_pPlayer->play(nullptr);
        if (m_pPlayer->startRecord(szFileName, LUMO_RECORD_AVI) == 0) {
            OBJ_LOG("ConvertDataToAVI", kLogFailure, "[VORTA_EXT]startRecord %s failed", szFileName);
        }
    }
    if (frame.pStreamData == nullptr || frame.nStreamLen == 0) return true;
    if (!Feed(frame.pStreamData, frame.nStreamLen)) {
        OBJ_LOG("ConvertDataToAVI", kLogFailure, "m_pLumoPlayer InputData Times Try Out, nStreamType [%d], Port [%d]",
                static_cast<int>(m_nProviderType), static_cast<int>(m_nPort));
        return false;
    }
    return true;
}

void CAviRecorder::InputEnd()
{
    if (m_pPlayer != nullptr) m_pPlayer->inputEnd();
}

// A player that tells when it has played all it was given is waited for until it has (an empty
// source buffer alone leaves the last block still being parsed and recorded); one that does not
// answer, until its source buffer is empty twice. Either gives up after about a second without
// progress.
void CAviRecorder::Release(bool bDrain)
{
    if (!bDrain) m_bStopping = true;
    if (m_pPlayer != nullptr) {
        uint32_t last = 0, same = 0, zeros = 0;
        while (!m_bStopping) {
            int32_t done = 0;
            int32_t len = 0;
            const bool bAnswered =
                PlayerSucceeded(m_pPlayer->queryPlayInfo(LUMO_QUERY_INPUT_DONE, &done, sizeof done, &len));
            if (bAnswered && done != 0) break;
            const uint32_t remain = m_pPlayer->getSourceBufferRemain();
            if (remain == 0 && !bAnswered) {
                if (++zeros >= 2) break;
            } else {
                zeros = 0;
                same = remain == last ? same + 1 : 0;
                if (same >= 200) {
                    OBJ_LOG("StopDecode", kLogFailure, "Download Buffer Stoped Decode:%d, port:%d, streamtype:%d",
                            static_cast<int>(remain), static_cast<int>(m_nPort), static_cast<int>(m_nProviderType));
                    break;
                }
            }
            last = remain;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pPlayer->stopRecord();
        m_pPlayer->stop();
        m_pPlayer->closeStream();
        delete m_pPlayer;
        m_pPlayer = nullptr;
    }
    if (m_nPort != kNoPort) VortaDllExt.FreePort(m_nPort);
    m_nPort = kNoPort;
}
