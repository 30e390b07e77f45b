// Engine: construction, destruction and the factory the player library calls. The engine's concerns
// live in the Engine*.cpp files beside this one.

#include "LumoEngine.h"

namespace lumo {

Engine::Engine(int32_t nPort, int32_t) : m_nPort(nPort) {}

Engine::~Engine()
{
    if (!StopEngine()) {
        // Deleted from inside its own callback: the thread cannot be joined by itself.
        m_thread.detach();
    }
    JoinCaptures();
}

}  // namespace lumo

extern "C" ILumoPlayerBackend* LumoPlayer_CreateEngine(int32_t nPort, int32_t nProviderType)
{
    return new lumo::Engine(nPort, nProviderType);
}
