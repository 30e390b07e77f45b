#pragma once
// Internal: timer managers register here so that a clock change or a manual clock step wakes them.

namespace nxo::detail {

class ClockListener {
public:
    virtual void OnClockChanged() = 0;

protected:
    ~ClockListener() = default;
};

void AddClockListener(ClockListener* listener);
// After it returns, OnClockChanged of this listener is not running and will not be called again.
void RemoveClockListener(ClockListener* listener);
void NotifyClockChanged();

}  // namespace nxo::detail
