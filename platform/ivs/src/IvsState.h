// What the IVS drawing library keeps per player port, and the one lock around all of it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VortaIvs.h"

namespace vivs {

struct KindSetup {
    bool bReady = false;
    bool bShown = true;
    uint32_t nColor = 0xFFFFFFFF;  // COLORREF; 0xFFFFFFFF: the kind's default
    int nParam1 = 0;
    int nParam2 = 0;
};

struct Figure {
    std::string strName;  // system code page
    std::vector<VIVS_REGION> regions;
};

struct TrackedObject {
    VIVS_OBJECT box{};
    uint32_t nTime = 0;  // frame time (ms) of its last report
    std::deque<VIVS_POINT> trail;
};

constexpr int64_t kDefaultHoldFrames = 75;
constexpr int64_t kFrameMs = 40;
constexpr int32_t kMaxTrail = 64;

struct PortState {
    KindSetup kinds[3];
    int64_t nClock = 0;
    int64_t nHoldFrames = kDefaultHoldFrames;
    int32_t nTrail = 0;
    std::vector<Figure> rules;
    std::vector<Figure> pendingRules;
    std::map<uint32_t, TrackedObject> objects;
    std::map<std::pair<uint32_t, std::string>, Figure> alarms;  // by (alarm type, rule name)
};

struct Library {
    std::mutex mtx;
    bool bInit = false;
    std::map<uint32_t, PortState> ports;
};

Library& Lib();
// The port's state, or null; the caller holds Lib().mtx.
PortState* FindPort(uint32_t nPort);

}  // namespace vivs
