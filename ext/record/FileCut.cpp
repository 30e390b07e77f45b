// The file cut: the video frames of a downloaded file within a span of seconds after its first one.
#include "record/FileCut.h"

#include <cstdio>
#include <ctime>

#include "record/FileNameField.h"
#include "stream/ParserHandle.h"
#include "ZStreamParser.h"

namespace {

constexpr size_t kReadChunk = 1024;

// The frame's date and time read as local time, in seconds.
time_t FrameTime(const ZSP_FRAME& f)
{
    std::tm tm{};
    tm.tm_year = static_cast<int>(f.nTime[0]) - 1900;
    tm.tm_mon = static_cast<int>(f.nTime[1]) - 1;
    tm.tm_mday = static_cast<int>(f.nTime[2]);
    tm.tm_hour = static_cast<int>(f.nTime[3]);
    tm.tm_min = static_cast<int>(f.nTime[4]);
    tm.tm_sec = static_cast<int>(f.nTime[5]);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class Cutter {
public:
    Cutter(FILE* pOut, int32_t nStart, int32_t nEnd) : m_pOut(pOut), m_nStart(nStart), m_nEnd(nEnd) {}
    // Takes every frame the parser holds; false when writing failed.
    bool Drain(int h)
    {
        ZSP_FRAME f;
        while (!m_bDone && ZSP_GetFrame(h, &f) == 0) {
            if (f.nFrameType != ZSP_FRAME_VIDEO || f.pStreamData == nullptr) continue;
            const time_t t = FrameTime(f);
            if (!m_bOrigin) {
                m_nOrigin = t;
                m_bOrigin = true;
            }
            const double offset = std::difftime(t, m_nOrigin);
            if (offset > m_nEnd) {
                m_bDone = true;
                break;
            }
            if (offset >= m_nStart && std::fwrite(f.pStreamData, 1, f.nStreamLen, m_pOut) < f.nStreamLen) return false;
        }
        return true;
    }
    bool Done() const { return m_bDone; }

private:
    FILE* m_pOut;
    int32_t m_nStart, m_nEnd;
    bool m_bOrigin = false, m_bDone = false;
    time_t m_nOrigin = 0;
};

ExtResult Cut(FILE* pIn, FILE* pOut, int32_t nStart, int32_t nEnd)
{
    CParserHandle parser;
    if (!parser.Ensure()) return ExtResult::kFileUnreadable;
    const int h = parser.Get();
    Cutter cutter(pOut, nStart, nEnd);
    uint8_t buf[kReadChunk];
    ExtResult ret = ExtResult::kOk;
    while (!cutter.Done()) {
        const size_t n = std::fread(buf, 1, sizeof buf, pIn);
        if (n == 0) {
            // The end of the file is the end of the cut (also when its size is a whole number of
            // chunks); a read error is not.
            if (std::ferror(pIn)) ret = ExtResult::kFileUnreadable;
            break;
        }
        ZSP_InputData(h, buf, static_cast<uint32_t>(n));
        if (!cutter.Drain(h)) {
            ret = ExtResult::kFileNotCreated;
            break;
        }
    }
    // Frames the parser still holds at the end of the file belong to the cut as well.
    if (ret == ExtResult::kOk && !cutter.Done()) {
        ZSP_Flush(h);
        if (!cutter.Drain(h)) ret = ExtResult::kFileNotCreated;
    }
    return ret;
}

}  // namespace

ExtResult CutFile(const char* szSource, const char* szDest, int32_t nStart, int32_t nEnd)
{
    if (szSource == nullptr || szDest == nullptr || nStart >= nEnd) return ExtResult::kBadArgument;
    if (!FitsPathField(szSource) || !FitsPathField(szDest)) return ExtResult::kNameTooLong;
    FILE* pIn = std::fopen(szSource, "rb");
    if (pIn == nullptr) return ExtResult::kFileUnreadable;
    FILE* pOut = std::fopen(szDest, "wb");
    if (pOut == nullptr) {
        std::fclose(pIn);
        return ExtResult::kFileNotCreated;
    }
    ExtResult ret = Cut(pIn, pOut, nStart, nEnd);
    std::fclose(pIn);
    if (std::fclose(pOut) != 0 && ret == ExtResult::kOk) ret = ExtResult::kFileNotCreated;
    return ret;
}
