// Snapshot of a camera without a window: open its live stream, capture a picture, close it.
#pragma once

#include <cstdint>

// The pause between capture attempts; tests replace it (null restores the real Sleep).
using SnapshotSleepFn = void (*)(uint32_t nMs);
void SetSnapshotSleepForTest(SnapshotSleepFn fn);
