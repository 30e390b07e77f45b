// Choosing a packager by name.
#include "Packager.h"

namespace vcore {

// Declared here and not in Packager.h, so the header offers MakePackager as the one way in.
std::unique_ptr<Packager> MakeTsPackager(const VideoInfo& info);
std::unique_ptr<Packager> MakeVovuPackager(const VideoInfo& info);
std::unique_ptr<Packager> MakePsPackager(const VideoInfo& info);
std::unique_ptr<Packager> MakeFragPackager(const VideoInfo& info);

std::unique_ptr<Packager> MakePackager(Packaging p, const VideoInfo& info)
{
    switch (p) {
        case Packaging::Vovu: return MakeVovuPackager(info);
        case Packaging::Ps: return MakePsPackager(info);
        case Packaging::Ts: return MakeTsPackager(info);
        case Packaging::Frag: return MakeFragPackager(info);
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer.
    return nullptr;
}

// Matches the exact lower-case names; on other text it returns false and leaves out as the caller
// set it.
bool ParsePackaging(const std::string& text, Packaging& out)
{
    if (text == "vovu")
        out = Packaging::Vovu;
    else if (text == "ps")
        out = Packaging::Ps;
    else if (text == "ts")
        out = Packaging::Ts;
    else if (text == "frag")
        out = Packaging::Frag;
    else
        return false;
    return true;
}

}  // namespace vcore
