/*
 * Implements a pixel surface guarded by a recursive lock, and a paint counter guarded by a
 * separate mutex. Lock checks the alive flag before and after waiting, and BeginDestroy clears
 * that flag before it waits for the lock, so no new holder gets in afterwards. The paint mutex may
 * be taken while the surface lock is held, but never the other way round.
 */
#include "Window.h"

#include <algorithm>
#include <chrono>

#include "vwin/Windows.h"

namespace vwin {

bool ValidWindowSize(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxWindowSide && height <= kMaxWindowSide;
}

Window::Window(int width, int height)
    : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height), m_background)
{}

bool Window::Lock()
{
    if (!m_alive.load()) return false;
    m_lock.lock();
    if (!m_alive.load()) {
        // Destroyed while this thread waited: the pixels are about to go.
        m_lock.unlock();
        return false;
    }
    ++m_depth;
    m_owner.store(GetCurrentThreadId());
    return true;
}

bool Window::HeldByCaller() const
{
    return m_owner.load() == GetCurrentThreadId();
}

bool Window::Unlock()
{
    if (!HeldByCaller()) return false;
    // After two Locks the first Unlock leaves a depth of 1, so the owner stays set until the
    // second.
    if (--m_depth == 0) m_owner.store(0);
    m_lock.unlock();
    return true;
}

bool Window::BeginDestroy()
{
    // The lock is recursive, so a caller holding it would pass the wait below with its own lock
    // still open.
    if (HeldByCaller()) return false;
    {
        std::lock_guard<std::mutex> lock(m_paintMutex);
        // Changed under the paint mutex so that a waiter cannot test the flag, miss the
        // notification and then sleep on.
        m_alive.store(false);
    }
    m_paintCv.notify_all();
    // Every holder finishes its picture or drawing before the window goes away.
    std::lock_guard<std::recursive_mutex> wait(m_lock);
    return true;
}

void Window::CountPaint()
{
    {
        std::lock_guard<std::mutex> lock(m_paintMutex);
        ++m_paints;
    }
    m_paintCv.notify_all();
}

uint64_t Window::Paints() const
{
    std::lock_guard<std::mutex> lock(m_paintMutex);
    return m_paints;
}

bool Window::WaitForPaints(uint64_t atLeast, uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_paintMutex);
    auto settled = [&] { return m_paints >= atLeast || !m_alive.load(); };
    if (ms == INFINITE) {
        m_paintCv.wait(lock, settled);
    } else {
        m_paintCv.wait_for(lock, std::chrono::milliseconds(ms), settled);
    }
    return m_paints >= atLeast && m_alive.load();
}

Canvas Window::View()
{
    return Canvas{m_pixels.data(), m_width, m_height, m_width};
}

bool Window::Resize(int width, int height)
{
    if (!ValidWindowSize(width, height)) return false;
    // Allocated before any member changes, so a failed allocation leaves the window as it was.
    // Going from 4x3 to 6x2 keeps two rows of 4 pixels and fills the rest with background.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), m_background);
    const int keepW = std::min(width, m_width);
    const int keepH = std::min(height, m_height);
    for (int y = 0; y < keepH; ++y) {
        std::copy_n(&m_pixels[static_cast<size_t>(y) * m_width], keepW, &pixels[static_cast<size_t>(y) * width]);
    }
    m_pixels.swap(pixels);
    m_width = width;
    m_height = height;
    return true;
}

}  // namespace vwin
