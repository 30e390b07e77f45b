// Engine: the source of the pictures, a fed stream (with its source buffer) or a local file.

#include "LumoEngine.h"

namespace lumo {

// Opens and closes the input, a fed stream or a local file, with one open at a time. Fed blocks go
// through inputData() into m_source, where NextFrame() takes them out on the engine thread.
// Closing stops that thread before the state it works on is taken apart.
int32_t Engine::setStreamOpenMode(int32_t nMode)
{
    if (nMode != STREAME_REALTIME && nMode != STREAME_FILE) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nOpenMode = nMode;
    return 1;
}

int32_t Engine::openStream(const void* pHeader, uint32_t nHeaderLen, uint32_t nBufSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Opened() || nBufSize == 0) return 0;
    m_source = SourceBuffer(nBufSize);
    m_feed.Reset();
    m_bInputEnded = m_bEndFlushed = false;
    m_header.clear();
    if (pHeader && nHeaderLen) {
        auto p = static_cast<const uint8_t*>(pHeader);
        // Copied, so the caller's header need not outlive the call.
        m_header.assign(p, p + nHeaderLen);
    }
    m_bStreamOpen = true;
    return 1;
}

int32_t Engine::closeStream()
{
    // Stopped before locking, because the loop needs m_mutex to reach its end.
    if (!StopEngine()) return 1;  // from a callback: the engine ends after it; the rest at deletion
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bStreamOpen) return 0;
    m_bStreamOpen = false;
    m_source.Clear();
    m_feed.Reset();
    m_bInputEnded = m_bEndFlushed = false;
    // Run() makes a new demuxer when there is none, so the next stream starts without leftover
    // parser state.
    m_demux.reset();
    m_pending.clear();
    m_held.reset();
    m_gop.clear();
    m_nGopCursor = -1;
    m_video.Reset();
    return 1;
}

int32_t Engine::inputData(const void* pData, uint32_t nLen)
{
    if (!pData || nLen == 0) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bStreamOpen) return 0;
    auto p = static_cast<const uint8_t*>(pData);
    // A refused block is neither noted nor recorded, so the caller can offer it again without
    // doubling it.
    if (!m_source.Push(p, nLen)) return 0;
    m_feed.Note(p, nLen);
    // Data arriving after inputEnd() takes the end back and the stream goes on.
    m_bInputEnded = m_bEndFlushed = false;
    m_recorder.WriteRaw(p, nLen);
    m_cv.notify_all();
    return 1;
}

uint32_t Engine::getSourceBufferRemain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_source.Remain());
}

int32_t Engine::setWholeFrameInput(int32_t bWhole)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWholeFrames = bWhole != 0;
    return 1;
}

int32_t Engine::inputEnd()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bStreamOpen) return 0;
    m_bInputEnded = true;
    // NextFrame() flushes the parser only once the source is empty, so blocks still queued are
    // parsed first.
    m_bEndFlushed = false;
    m_cv.notify_all();
    return 1;
}

int32_t Engine::openFile(const char* szPath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Opened()) return 0;
    }
    auto file = std::make_unique<LocalFile>();
    if (!file->Open(szPath)) return 0;
    Callback<LumoFileTimeCallBack> cb;
    int64_t nBegin = file->BeginTime(), nEnd = file->EndTime();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again because the file was opened without the lock and another source may have
        // come in meanwhile.
        if (Opened()) return 0;
        m_pFile = std::move(file);
        m_nCurIndex = -1;
        m_bEndReported = false;
        cb = m_fileTimeCb;
    }
    // Called without the lock, so the callback may use methods that take m_mutex.
    if (cb.pfn) cb.pfn(m_nPort, nBegin, nEnd, cb.pUser);
    return 1;
}

int32_t Engine::closeFile()
{
    if (!StopEngine()) return 1;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pFile) return 0;
    m_pFile.reset();
    // NextFrame() hands out a held frame before reading, so one left here would turn up at the
    // start of the next source.
    m_held.reset();
    m_nCurIndex = -1;
    m_video.Reset();
    return 1;
}

}  // namespace lumo
