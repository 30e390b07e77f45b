// The talk data path between the capture thread and the network: encoded voice blocks travel as
// TalkDataMsg messages through one queue whose single worker hands each block to the core SDK's
// audio send callback, so the capture thread never waits on sending.
#pragma once

#include <cstdint>
#include <mutex>

#include <nxo/DMessageQueue.h>

#include "Vorta_Core.h"

// One encoded voice block and where it goes. A new message has no callback and zeroed data.
class TalkDataMsg : public nxo::DMessage {
public:
    static constexpr int kMsgType = 1;
    // A block is at most this long: the 8-byte talk frame header and its payload.
    static constexpr int32_t kDataSize = 65536;

    TalkDataMsg() : nxo::DMessage(kMsgType) {}

    VORTA_AUDIO_SEND_CB m_pfnSend = nullptr;
    uint8_t m_szData[kDataSize] = {};
    int32_t m_nDataLen = 0;  // bytes of m_szData to send
    int32_t m_nUser = 0;     // the 32-bit value handed out with the send callback

protected:
    ~TalkDataMsg() override = default;
};

// The process's talk data queue. Messages are delivered one at a time, in push order, on the one
// worker thread, which is the only thread that calls the send callbacks.
//
// Talks and broadcasts use the worker through AddUser and RemoveUser: it runs while at least one of
// them uses it, so closing one talk does not silence the others. Messages still waiting when the
// last user leaves are dropped.
class CTalkDataHandler : public nxo::DMessageQueueTpl<CTalkDataHandler> {
public:
    // The one handler of the process: created on first use and never destroyed, so that a capture
    // thread still pushing while the library unloads never finds it gone.
    static CTalkDataHandler& Instance();

    // Starts the worker unless it runs already. 0 when it was running, else the queue's Start result
    // (0, or nxo::kQueueErrThread when no thread could be started).
    int Start() override;

    // One more user: starts the worker when it is not running. 0, or the Start result (then no user
    // is counted).
    int AddUser();
    // One user less: the last one stops the worker, waiting for the block being delivered. Never
    // called from the worker (a send callback) or under a lock a send callback takes.
    void RemoveUser();
    int Users();

private:
    CTalkDataHandler();
    ~CTalkDataHandler() override = default;

    // Type 1: hands the message's block to its send callback.
    void OnTalkData(nxo::DMessage* pMsg);

    std::mutex m_mtxUsers;  // held across Start and Stop, so the count and the worker agree
    int m_nUsers = 0;
};
