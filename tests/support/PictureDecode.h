// Decodes a file's video into RGB pictures, for tests that look at the pixels a conversion wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::test {

struct DecodedPicture {
    double time = 0; // seconds
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width × height × 3, rows top-down

    // The mean of each channel (red, green, blue) over a rectangle.
    std::vector<double> Mean(int x, int y, int w, int h) const;
};

// Every picture of the first video stream; empty when the file has none. With `asPlayersDo` the
// colours are read with the matrix the stream gives, or else the one its size suggests (BT.709
// from 720 rows up); otherwise always with BT.601.
std::vector<DecodedPicture> DecodePictures(const std::string& path, bool asPlayersDo = false);

} // namespace tarnel::test
