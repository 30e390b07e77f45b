// One window: a surface of 0x00RRGGBB pixels with its lock, background colour and paint count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Raster.h"
#include "Registry.h"

namespace vwin {

constexpr int kMaxWindowSide = 8192;

class Window : public Object {
public:
    Window(int width, int height);

    // Surface lock (recursive). Lock fails once the window is being destroyed.
    bool Lock();
    bool Unlock();  // false when the calling thread holds no lock
    bool HeldByCaller() const;
    // Marks the window dead and waits for other threads' locks to go. False when the caller holds one.
    bool BeginDestroy();
    bool Alive() const { return m_alive.load(); }

    // The following need the lock held by the caller.
    Canvas View();
    bool Resize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint32_t Background() const { return m_background; }
    void SetBackground(uint32_t rgb) { m_background = rgb; }

    void CountPaint();
    uint64_t Paints() const;
    // False on time-out or when the window is destroyed first. ms as WaitForSingleObject takes it.
    bool WaitForPaints(uint64_t atLeast, uint32_t ms);

private:
    std::recursive_mutex m_lock;
    std::atomic<bool> m_alive{true};
    std::atomic<uint64_t> m_owner{0};  // thread id of the holder, 0 when free
    int m_depth = 0;                   // guarded by m_lock
    mutable std::mutex m_paintMutex;
    std::condition_variable m_paintCv;
    uint64_t m_paints = 0;  // guarded by m_paintMutex
    int m_width;
    int m_height;
    uint32_t m_background = 0x00FFFFFF;
    std::vector<uint32_t> m_pixels;
};

// Holds a window's surface lock for a scope; ok() is false when the window is gone.
class SurfaceLock {
public:
    explicit SurfaceLock(Window& w) : m_window(w), m_ok(w.Lock()) {}
    ~SurfaceLock()
    {
        if (m_ok) m_window.Unlock();
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    bool ok() const { return m_ok; }

private:
    Window& m_window;
    bool m_ok;
};

bool ValidWindowSize(int width, int height);

}  // namespace vwin
