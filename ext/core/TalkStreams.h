// What the media pipeline needs of the voice family: a talk stream's first frame opens operator
// voice capture on its record's player. The voice service implements it; the composition hands it
// to the root, which gives it to the pipeline.
#pragma once

struct PlayInfo;

class ITalkStreams {
public:
    virtual ~ITalkStreams() = default;
    // Called with the play registry locked, once per frame of a talk stream: capture opens once per
    // record.
    virtual void OpenTalkCapture(PlayInfo& info) = 0;
};
