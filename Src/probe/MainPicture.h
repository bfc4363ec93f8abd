// Which video stream of a file is its picture: files carry thumbnails, covers and second angles
// beside the film, and not always after it.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace tarnel {

// The index of the main picture: the largest video stream that is not an attached picture (on a
// tie the one flagged default, then the first); a file with only covers gives its first usable
// cover, one whose video streams have no known size its first video stream; -1 without video.
int MainPictureStream(const AVFormatContext* input);

} // namespace tarnel
