// A tiny RTSP peer on a TCP port of its own for the replies a real server never gives: it answers
// OPTIONS properly, and DESCRIBE of "/bad-sdp" with a session description that is not one, of
// "/bad-reply" with a status line and headers that are not RTSP. Everything else gets 404.
#pragma once

#include <atomic>
#include <thread>

namespace rtsptest {

class MalformedPeer {
public:
    MalformedPeer();
    ~MalformedPeer();
    MalformedPeer(const MalformedPeer&) = delete;
    MalformedPeer& operator=(const MalformedPeer&) = delete;

    bool Ok() const { return m_nListen >= 0; }
    int Port() const { return m_nPort; }

private:
    void Run();
    void Serve(int nFd);

    int m_nListen = -1;
    int m_nPort = 0;
    int m_nWake[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace rtsptest
