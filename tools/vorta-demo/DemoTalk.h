// The demo's talk round trip: a talk with a camera whose microphone is a tone (VORTA_AUDIO_SOURCE),
// and the frequency the device heard, measured from the talk frames the platform received.
#pragma once

#include <cstdint>

#include "DemoSummary.h"

DemoResult RunTalk(int32_t nPDLLHandle, const char* szCameraId);
