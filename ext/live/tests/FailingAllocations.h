// Runs the extension out of memory on one thread: the test program's operator new fails for
// allocations of at least a given size on the thread that asked for it, other threads go on.
#pragma once

#include <cstddef>

void SetFailingAllocationsForThisThread(size_t nAtLeast);  // 0: none fail

// Allocations of at least nBytes fail on this thread while it lives.
class FailingAllocations {
public:
    explicit FailingAllocations(size_t nBytes) { SetFailingAllocationsForThisThread(nBytes); }
    ~FailingAllocations() { SetFailingAllocationsForThisThread(0); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};
