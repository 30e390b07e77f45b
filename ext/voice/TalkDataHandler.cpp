#include "voice/TalkDataHandler.h"

#include "core/ExtLog.h"

namespace {
// One worker keeps the blocks in capture order; 1024 waiting blocks are about 20 s of 20 ms voice
// blocks.
constexpr unsigned kWorkers = 1;
constexpr unsigned kMaxQueue = 1024;
}  // namespace

CTalkDataHandler& CTalkDataHandler::Instance()
{
    // The reference taken here is never released.
    static CTalkDataHandler* const s_pHandler = [] {
        auto* p = new CTalkDataHandler();
        p->AddRef();
        return p;
    }();
    return *s_pHandler;
}

CTalkDataHandler::CTalkDataHandler() : DMessageQueueTpl(kWorkers, kMaxQueue)
{
    RegisterHandler(TalkDataMsg::kMsgType, &CTalkDataHandler::OnTalkData);
}

int CTalkDataHandler::Start()
{
    if (IsRunning()) return 0;
    return DMessageQueueTpl::Start();
}

int CTalkDataHandler::AddUser()
{
    std::lock_guard<std::mutex> lock(m_mtxUsers);
    const int nRet = Start();
    if (nRet == 0) ++m_nUsers;
    return nRet;
}

void CTalkDataHandler::RemoveUser()
{
    std::lock_guard<std::mutex> lock(m_mtxUsers);
    if (m_nUsers == 0) return;
    if (--m_nUsers == 0) Stop();
}

int CTalkDataHandler::Users()
{
    std::lock_guard<std::mutex> lock(m_mtxUsers);
    return m_nUsers;
}

void CTalkDataHandler::OnTalkData(nxo::DMessage* pMsg)
{
    auto* pTalk = dynamic_cast<TalkDataMsg*>(pMsg);
    if (pTalk == nullptr || pTalk->m_pfnSend == nullptr) return;
    // The callback reads m_nDataLen bytes of the data area: a length outside it is never sent.
    if (pTalk->m_nDataLen < 0 || pTalk->m_nDataLen > TalkDataMsg::kDataSize) {
        VORTA_LOG("TalkDataHandler", "CTalkDataHandler::OnTalkData", kLogFailure,
                  "[VORTA_EXT]talk data length %d outside the %d-byte area, block dropped", pTalk->m_nDataLen,
                  TalkDataMsg::kDataSize);
        return;
    }
    pTalk->m_pfnSend(pTalk->m_szData, pTalk->m_nDataLen, pTalk->m_nUser);
}
