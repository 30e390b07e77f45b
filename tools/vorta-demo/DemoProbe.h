// Reads a media file back with ffprobe (an independent reader of what the demo wrote).
#pragma once

#include <string>

struct DemoProbeResult {
    bool bOk = false;      // ffprobe ran, exited 0 and named a video stream
    std::string strCodec;  // its codec, as ffprobe names it
    int nFrames = 0;       // video frames ffprobe decoded
    double dSeconds = 0;   // the file's duration
};

DemoProbeResult ProbeVideo(const std::string& strPath);
