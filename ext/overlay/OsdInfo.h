// The OSD record of one stream: the application's text drawn over every picture of the stream.
#pragma once

#include <cstdint>
#include <string>

#include <vwin/Windows.h>

struct OsdInfo {
    std::string strText;  // in the system code page, as TextOutA takes it
    uint8_t bShow = 0;
    COLORREF nColor = 0;
    std::string strFontName;     // face name in the system code page
    int32_t nFontPercent = 0;    // font height, percent of the picture height
    int32_t nReserved = 0;       // carried along, not read
    int32_t nXPercent = 0;       // left of the text, percent of the picture width
    int32_t nYPercent = 0;       // top of the text, percent of the picture height
    int32_t nPictureHeight = 0;  // picture size the percentages refer to
    int32_t nPictureWidth = 0;
};
