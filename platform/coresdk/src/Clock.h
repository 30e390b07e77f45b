// The core's clock: system time by default, or a manual clock that tests advance.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vcore {

class Clock {
public:
    static Clock& Instance();

    // Milliseconds since 1970 (system or manual).
    int64_t NowMs() const;
    bool IsManual() const;
    void UseManual(int64_t startMs);
    void Advance(int64_t ms);
    void UseSystem();

    // Called after every change, so that waiters re-evaluate their due times.
    void SetChangeListener(std::function<void()> fn);

private:
    mutable std::mutex m_mutex;
    bool m_bManual = false;
    int64_t m_nManualMs = 0;
    std::function<void()> m_fnChanged;
    void Notify();
};

}  // namespace vcore
