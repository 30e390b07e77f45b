// Waiting in real time for what another thread does, with a limit so that a fault fails the test
// instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls pred every 5 ms for at most ms milliseconds of real time.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
