/*
 * A small RTSP responder on the loopback interface that returns deliberately broken replies for
 * two paths. The constructor opens the listener and starts a thread, where Run accepts one
 * connection at a time and Serve answers its requests until the connection ends. Both wait on a
 * pipe as well as their socket, so the destructor can end either wait.
 */
#include "MalformedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace rtsptest {

MalformedPeer::MalformedPeer()
{
    m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    // The port was left at 0, so the system picks a free one and getsockname reads it back. The
    // pipe comes last in the chain, so a failure leaves only the socket to close, and no thread is
    // started.
    if (m_nListen < 0 || bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_nListen, 16) != 0 || getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0 ||
        pipe(m_nWake) != 0) {
        if (m_nListen >= 0) close(m_nListen);
        m_nListen = -1;
        return;
    }
    m_nPort = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
}

MalformedPeer::~MalformedPeer()
{
    // Nothing reads this byte, so the pipe stays readable: it ends Serve first and then Run's next
    // poll. The descriptors are closed only after the join.
    if (m_thread.joinable()) {
        (void)!write(m_nWake[1], "x", 1);
        m_thread.join();
    }
    for (int fd : {m_nListen, m_nWake[0], m_nWake[1]})
        if (fd >= 0) close(fd);
}

void MalformedPeer::Run()
{
    // One connection at a time is enough for the tests that use it.
    for (;;) {
        pollfd fds[2] = {{m_nListen, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        const int nFd = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (nFd < 0) continue;
        Serve(nFd);
        close(nFd);
    }
}

void MalformedPeer::Serve(int nFd)
{
    std::string strIn;
    char buf[2048];
    for (;;) {
        pollfd fds[2] = {{nFd, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
        // A client that stays silent for 10 seconds is dropped, so it cannot hold up the next
        // connection for good.
        if (poll(fds, 2, 10000) <= 0 || fds[1].revents != 0) return;
        const ssize_t n = read(nFd, buf, sizeof buf);
        if (n <= 0) return;
        strIn.append(buf, static_cast<size_t>(n));
        if (strIn.size() > 65536) return;
        size_t nEnd;
        // One read may bring several requests or part of one; an unfinished rest stays in strIn
        // for the next read.
        while ((nEnd = strIn.find("\r\n\r\n")) != std::string::npos) {
            const std::string strReq = strIn.substr(0, nEnd);
            strIn.erase(0, nEnd + 4);
            // A request without this header is answered with number 0.
            std::string strCSeq = "0";
            const size_t nC = strReq.find("CSeq:");
            if (nC != std::string::npos) {
                const size_t nV = strReq.find_first_not_of(' ', nC + 5);
                strCSeq = strReq.substr(nV, strReq.find("\r\n", nV) - nV);
            }
            std::string strOut;
            if (strReq.rfind("OPTIONS", 0) == 0) {
                strOut = "RTSP/1.0 200 OK\r\nCSeq: " + strCSeq +
                         "\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n";
            } else if (strReq.rfind("DESCRIBE", 0) == 0 && strReq.find("/bad-sdp") != std::string::npos) {
                // No version line, a media line without port or format, a connection line of nonsense.
                const std::string strBody = "o=- x\r\nm=video RTP/AVP\r\nc=IN IP9 ???\r\na=rtpmap:abc\r\n";
                // The length matches the body, so the reply itself can be read in full and only
                // the SDP inside it is malformed.
                strOut = "RTSP/1.0 200 OK\r\nCSeq: " + strCSeq + "\r\nContent-Type: application/sdp\r\nContent-Base: " +
                         "rtsp://127.0.0.1:" + std::to_string(m_nPort) +
                         "/bad-sdp/\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
            } else if (strReq.rfind("DESCRIBE", 0) == 0 && strReq.find("/bad-reply") != std::string::npos) {
                // Here the reply is broken itself: a status code that is not a number, a CSeq line
                // without its colon and a negative length before stray bytes.
                strOut = "RTSP/1.0 2x0 Fine\r\nCSeq " + strCSeq + "\r\nContent-Length: -7\r\n\r\n\x01\x02garbage";
            } else {
                // Any other request ends here, including SETUP and PLAY even though OPTIONS lists
                // them.
                strOut = "RTSP/1.0 404 Not Found\r\nCSeq: " + strCSeq + "\r\n\r\n";
            }
            if (write(nFd, strOut.data(), strOut.size()) < 0) return;
        }
    }
}

}  // namespace rtsptest
