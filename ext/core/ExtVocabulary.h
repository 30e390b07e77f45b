// The words the extension's records and paths speak in: how a stream plays, what a block of the core
// SDK carries, how the player takes a stream, which devices need their own path, the talk port.
// The records keep plain integers (the values are part of their contracts with the core SDK, the
// player and the application's callbacks); code compares and sets them through these names.
#pragma once

#include <cstdint>
#include <type_traits>

// How a registered stream plays (PlayInfo::nPlayMode; the disconnect callback gets it).
enum class PlayMode : uint32_t {
    kNone = 0,
    kRealtime = 1,
    kPlayback = 2,
    kTalk = 3,
};

// The media type the core SDK delivers a block with.
enum class MediaType : int32_t {
    kLive = 1,
    kRecord = 2,  // playback, download and record streams; a block of length 0 ends them
    kTalk = 3,    // the device's voice of a talk or call
    kLiveWithSound = 5,
};

// How the player takes a stream (the type it is created with; the first-frame callback gets it).
// Reassembled fragments and files of other makers' codes keep their code as the type.
enum class ProviderType : int32_t {
    kUnknown = 0,    // no frame seen yet
    kOwn = 1,        // the platform's own frames and every stream the player parses itself ("zentro")
    kHikvision = 2,  // program stream behind a 40-byte vendor header ("hikvision")
    kH3c = 3,        // transport stream, fed to the player a packet at a time ("h3c")
    kVendor4 = 4,    // vendor code 2 of a parsed stream
    kVendor10 = 10,  // vendor code 85
};

// Device types the core SDK reports that change how the extension treats a camera.
enum class DeviceType : uint32_t {
    kH264Fragments = 18,        // sends H.264 fragments (FU-A / STAP-A packets) instead of whole frames
    kTalkWithoutHeader21 = 21,  // these two get their talk voice without the 8-byte frame header
    kTalkWithoutHeader25 = 25,
};

// The port a talk or broadcast record is registered under (its player, if any, sits on a pool port).
constexpr uint32_t kTalkPort = 99;

// The integer a record, a core SDK call or a callback holds for a name.
template <class E>
constexpr std::underlying_type_t<E> ToInt(E e)
{
    return static_cast<std::underlying_type_t<E>>(e);
}
constexpr ProviderType ProviderTypeOf(int32_t n)
{
    return static_cast<ProviderType>(n);
}
