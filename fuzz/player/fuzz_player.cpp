// Random bytes fed to a player: as stream data in real-time mode, in file mode with backward play (both
// ended by inputEnd), and as a local file. The first byte picks the way; the player must neither crash
// nor read out of bounds.

#include <LumoPlayer.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void OnDecode(int32_t, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO*, void*, int32_t)
{
    // Touch the picture so that a short buffer shows up under the address sanitizer.
    volatile char sink = 0;
    for (int32_t i = 0; i < nSize; i += 4096) sink = static_cast<char>(sink ^ pBuf[i]);
    if (nSize > 0) sink = static_cast<char>(sink ^ pBuf[nSize - 1]);
}

void WaitDrained(CLumoPlayer& p)
{
    for (int i = 0; i < 2000 && p.getSourceBufferRemain() > 0; ++i) std::this_thread::yield();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    uint8_t mode = data[0] % 3;
    ++data;
    --size;
    CLumoPlayer p(101, 1 + data[0] % 3);
    p.SetDecCallBackEx(&OnDecode, nullptr);
    if (mode == 2) {
        std::string path = "/tmp/fuzz_player_" + std::to_string(getpid()) + ".bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        if (p.openFile(path.c_str())) {
            p.SetPlayDirection(data[0] & 1);
            p.play(nullptr);
            p.playOneByOneBack();
            uint8_t pic[64];
            uint32_t len = 0;
            p.getPic(pic, sizeof(pic), &len, LUMO_PIC_I420);
            p.stop();
            p.closeFile();
        }
        std::remove(path.c_str());
        return 0;
    }
    p.setStreamOpenMode(mode == 0 ? STREAME_REALTIME : STREAME_FILE);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
    // Declared whole frames or not, as the media path opens players of each provider type.
    p.setWholeFrameInput((data[0] >> 1) & 1);
    if (mode == 1) p.SetPlayDirection(1);
    p.play(nullptr);
    // Pieces of varying size, as a network delivers them.
    size_t at = 0, piece = 1 + data[0] * 7;
    while (at < size) {
        size_t n = std::min(piece, size - at);
        p.inputData(data + at, static_cast<uint32_t>(n));
        at += n;
    }
    // The end of the input hands out what the parser holds.
    p.inputEnd();
    WaitDrained(p);
    int32_t w, h;
    p.getPictureSize(&w, &h);
    p.stop();
    p.closeStream();
    return 0;
}
