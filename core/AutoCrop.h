// The crop dialog's "Auto": the black bars of a file's main picture, found in pictures spread over
// the file as a conversion finds them.
#pragma once

#include "CropGeometry.h"

#include <string>

namespace tarnel {

struct TAutoCrop {
    TMargins Crop; // source pixels; all zero when there are no bars, or too few pictures to tell
    int Width = 0; // of the picture looked at, as stored
    int Height = 0;
    std::string Error; // why the file could not be looked at; empty when it could
};

TAutoCrop FindBlackBars(const std::string& file);

} // namespace tarnel
