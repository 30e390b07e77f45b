// The overlay service's construction, shutdowns, drawing order and test hooks.
#include "overlay/OverlayService.h"

#include "core/PDLLVortaExt.h"
#include "core/RegistryErase.h"

COverlayService::COverlayService(const ExtPlatform& platform, CPDLLVortaExt& streams)
    : m_platform(platform), m_streams(streams)
{}

// Unlike HideOsdText, this removes the records of the handle, so their texts do not return with a
// reopened stream.
void COverlayService::CloseHandle(int32_t nPDLLHandle)
{
    EraseHandle(m_mtxOsd, m_mapOsd, nPDLLHandle);
}

void COverlayService::DrawOverlays(const SeqKey& key, HDC hDc)
{
    DrawOsdText(key, hDc);
    // Second, so that the figures lie over the text where both meet.
    DrawIvsFigures(key, hDc);
}

bool COverlayService::StreamExists(int32_t nPDLLHandle, int32_t nSeq)
{
    // This lock belongs to the root; it is released before the setters go on to take m_mtxOsd.
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    return m_streams.m_mapSeqToPlayer.count(SeqKey{nPDLLHandle, nSeq}) != 0;
}

std::map<SeqKey, OsdInfo> COverlayService::OsdForTest()
{
    nxo::DMutexGuard guard(m_mtxOsd);
    // The copy is made before the guard releases the mutex.
    return m_mapOsd;
}

void COverlayService::ClearOsdForTest()
{
    nxo::DMutexGuard guard(m_mtxOsd);
    m_mapOsd.clear();
}
