// Tone mapping straight from HDR YUV to SDR YUV: one table, indexed by the source's Y, Cb and Cr,
// gives the SDR picture's Y, Cb and Cr (BT.709, limited range, 8 bits). It makes the same colours
// as the RGB table (ToneMappedColour) without taking each picture to RGB and back, which costs
// several times the mapping itself at the sizes people convert to.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace tarnel {

// The HDR pictures to be mapped.
struct THdrPictures {
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_SMPTE2084; // PQ or HLG
    AVColorSpace Matrix = AVCOL_SPC_BT2020_NCL;
    AVColorRange Range = AVCOL_RANGE_MPEG;
    double PeakNits = 1000;
};

class TYuvToneMap {
public:
    // Whether pictures of `from` can be mapped into `to`: planar 4:2:0 of 9 to 16 bits (little
    // endian) into 8-bit 4:2:0, with BT.2020's non-constant-luminance matrix (or none given).
    static bool Handles(AVPixelFormat from, AVPixelFormat to, AVColorSpace matrix);

    // The table for pictures of `from` (one that Handles).
    TYuvToneMap(const THdrPictures& pictures, AVPixelFormat from);

    // `hdr` mapped into `sdr`, which must have buffers of the same size in the SDR format.
    void Map(const AVFrame* hdr, AVFrame* sdr) const;

private:
    struct TAxis {
        std::vector<uint16_t> Cell;  // the table's point at or below each code value
        std::vector<uint16_t> Share; // the code value's way to the next point
    };
    void MapRows(const AVFrame* hdr, AVFrame* sdr, int chromaRow) const;

    int depth_ = 10;
    TAxis luma_, chroma_;
    std::vector<uint64_t> table_; // [cr][cb][y]: the SDR Y, Cb and Cr, packed
};

} // namespace tarnel
