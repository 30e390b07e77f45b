// Tables of parameter sets by id, as the H.264 and H.265 parsers keep them.
#pragma once

#include <memory>

namespace Zentro::StreamParser {

// Stores a parsed parameter set in its table slot and returns it. The frame being collected may
// already refer to the slot's object, so its content is replaced, not the object.
template <class T>
const T* KeepParamSet(std::unique_ptr<T>& slot, const T& value)
{
    if (!slot) slot = std::make_unique<T>();
    *slot = value;
    return slot.get();
}

}  // namespace Zentro::StreamParser
