// What ffprobe, as an outside reader, finds in a container file: its streams with codec and counted
// frames, and its duration.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct ProbedStream {
    std::string type;  // "video" or "audio"
    std::string codec;
    long frames = 0;
    double last = -1;  // time of its latest packet in seconds; -1 when it has none
};

struct ProbedFile {
    bool ok = false;  // ffprobe read the file without error
    std::vector<ProbedStream> streams;
    double duration = 0;

    const ProbedStream* Find(const std::string& type) const
    {
        for (const auto& s : streams)
            if (s.type == type) return &s;
        return nullptr;
    }
};

inline ProbedFile ProbeFile(const std::string& path)
{
    ProbedFile out;
    const std::string cmd =
        "ffprobe -v error -count_frames -show_entries "
        "stream=index,codec_type,codec_name,nb_read_frames:format=duration:packet=stream_index,pts_time "
        "-of json '" +
        path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    out.ok = pclose(p) == 0;
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        out.ok = false;
        return out;
    }
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        ProbedStream ps;
        ps.type = s.value("codec_type", "");
        ps.codec = s.value("codec_name", "");
        ps.frames = std::stol(s.value("nb_read_frames", "0"));
        out.streams.push_back(ps);
    }
    for (const auto& pkt : j.value("packets", nlohmann::json::array())) {
        const size_t i = pkt.value("stream_index", 0);
        if (i < out.streams.size() && pkt.contains("pts_time"))
            out.streams[i].last = std::max(out.streams[i].last, std::stod(pkt["pts_time"].get<std::string>()));
    }
    if (j.contains("format") && j["format"].contains("duration"))
        out.duration = std::stod(j["format"]["duration"].get<std::string>());
    return out;
}
