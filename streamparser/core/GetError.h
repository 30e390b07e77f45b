// What every object registered in the handle table offers: its last error and a virtual destructor.
#pragma once

namespace Zentro::StreamParser {

class IGetError {
public:
    virtual ~IGetError() = default;
    virtual int GetLastError() const = 0;
};

}  // namespace Zentro::StreamParser
