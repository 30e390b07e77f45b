// Engine: the life of the engine thread and of the audio captures (start, stop, joining).

#include "LumoEngine.h"

namespace lumo {

int32_t Engine::play(HWND hWnd)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!Opened()) return 0;
    m_hWnd = hWnd;
    // Another thread is ending the engine right now; a second engine must not start beside the old one.
    if (m_nStopping > 0) return 0;
    if (m_thread.joinable()) {
        if (!m_bExiting) {
            // A stop asked from a callback that has not taken effect yet is taken back.
            m_bStopReq = false;
            m_cv.notify_all();
            return 1;
        }
        // The thread has committed to end and calls nothing any more: joining it is short.
        std::thread old = std::move(m_thread);
        lock.unlock();
        if (old.get_id() == std::this_thread::get_id()) {
            old.detach();
        } else {
            old.join();
        }
        lock.lock();
        if (m_thread.joinable() || !Opened()) return m_thread.joinable() ? 1 : 0;
    }
    m_bStopReq = false;
    m_bExiting = false;
    m_thread = std::thread([this] { Run(); });
    return 1;
}

bool Engine::StopEngine()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopReq = true;
        m_cv.notify_all();
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) return false;
        t = std::move(m_thread);
        ++m_nStopping;
    }
    if (t.joinable()) t.join();
    JoinCaptures();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nStopping;
    return true;
}

int32_t Engine::stop()
{
    StopEngine();
    return 1;
}

void Engine::JoinCaptures()
{
    std::unique_ptr<AudioCapture> cap;
    std::vector<std::unique_ptr<AudioCapture>> retired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cap = std::move(m_capture);
        retired.swap(m_retired);
    }
    // Captures end in their destructors; one whose own callback called this is left to end by itself.
    auto finish = [](std::unique_ptr<AudioCapture>& c) {
        if (!c) return;
        c->RequestStop();
        if (c->OnCaptureThread()) {
            c.release();  // its thread ends after this callback; the object is leaked rather than self-joined
        } else {
            c.reset();
        }
    };
    finish(cap);
    for (auto& r : retired) finish(r);
}

void Engine::ControlChanged()
{
    ++m_nControlGen;
    m_cv.notify_all();
}

}  // namespace lumo
