// The default backend factory: the FFmpeg engine.

#include "LumoPlayer.h"

extern "C" ILumoPlayerBackend* LumoPlayer_CreateEngine(int32_t, int32_t)
{
    // The FFmpeg engine is being brought up; until it lands a player without a scripted backend fails
    // every call.
    return nullptr;
}
