// G.711 encoders for the cameras' voice (A-law and u-law), by the standard's segment rule.
#pragma once

#include <cstdint>

namespace vcore {

uint8_t LinearToALaw(int16_t sample);
uint8_t LinearToULaw(int16_t sample);

}  // namespace vcore
