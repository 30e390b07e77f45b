// Encodes the clip of a profile with libavcodec (x264 / x265): pictures with the frame-number
// pattern, the profile's slices per picture (each deblocked within itself when there are several),
// no B pictures, parameter sets before every key picture.
#pragma once

#include <string>

#include "MediaProfile.h"

namespace vcore {

// Returns null and sets strError when the encoder is missing or refuses the profile.
std::shared_ptr<Clip> EncodeClip(const MediaProfile& profile, std::string& strError);

// The voice of a clip: a tone sweep in G.711, 8000 Hz, one chunk per video frame.
void AddClipAudio(Clip& clip, AudioCodec codec);

}  // namespace vcore
