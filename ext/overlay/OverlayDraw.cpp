/*
 * Draws the OSD text first, then the IVS figures over it.
 */
#include "overlay/OverlayDraw.h"

void DrawStreamOverlays(CPDLLVortaExt* pExt, const SeqKey& key, HDC hDc)
{
    DrawOsdText(pExt, key, hDc);
    DrawIvsFigures(pExt, key, hDc);
}
