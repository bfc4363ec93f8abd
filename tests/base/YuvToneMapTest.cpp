// The YUV-to-YUV tone map against the curve it is built from, colour by colour.
#include "base/YuvToneMap.h"

#include "base/LibHandles.h"
#include "base/ToneCurve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tarnel {
namespace {

// The code values (`depth` bits) of an HDR colour given as R'G'B' code values, through BT.2020's
// non-constant-luminance matrix.
std::array<int, 3> HdrYuv(const std::array<double, 3>& rgb, int depth, bool fullRange) {
    // BT.2020's luma weights; the divisors are 2(1 − 0.0593) and 2(1 − 0.2627), which scale Cb and
    // Cr to ±0.5.
    const double y = 0.2627 * rgb[0] + 0.6780 * rgb[1] + 0.0593 * rgb[2];
    const double cb = (rgb[2] - y) / 1.8814, cr = (rgb[0] - y) / 1.4746;
    // For depth 10, `scale` is 4 and `highest` is 1023. Limited white (y = 1) gives (16 + 219) × 4
    // = 940, and the chroma midpoint is 128 × 4 = 512.
    const double scale = std::ldexp(1.0, depth - 8), highest = std::ldexp(1.0, depth) - 1;
    if (fullRange)
        return {static_cast<int>(std::lround(y * highest)),
                static_cast<int>(std::lround(128 * scale + cb * highest)),
                static_cast<int>(std::lround(128 * scale + cr * highest))};
    return {static_cast<int>(std::lround((16 + 219 * y) * scale)),
            static_cast<int>(std::lround((128 + 224 * cb) * scale)),
            static_cast<int>(std::lround((128 + 224 * cr) * scale))};
}

// What the curve makes of the colour, as 8-bit limited-range BT.709 code values.
std::array<double, 3> SdrYuv(AVColorTransferCharacteristic transfer, double peak,
                             const std::array<double, 3>& rgb) {
    const std::array<double, 3> sdr = ToneMappedColour(transfer, peak, rgb);
    // BT.709's luma weights and the divisors 2(1 − 0.0722) and 2(1 − 0.2126). The values are not
    // rounded, so callers compare within a tolerance.
    const double y = 0.2126 * sdr[0] + 0.7152 * sdr[1] + 0.0722 * sdr[2];
    return {16 + 219 * y, 128 + 224 * (sdr[2] - y) / 1.8556, 128 + 224 * (sdr[0] - y) / 1.5748};
}

FramePtr Picture(AVPixelFormat format, int width, int height) {
    FramePtr frame = MakeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // `EXPECT` rather than `ASSERT`, because gtest's `ASSERT` macros can only be used in functions
    // returning void.
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

TEST(YuvToneMap, MakesTheColoursOfTheCurve) {
    struct Case {
        const char* name;
        AVColorTransferCharacteristic transfer;
        AVPixelFormat format;
        int depth;
        bool fullRange;
        double peak;
    };
    const Case cases[] = {
        {"PQ, 10 bits, limited", AVCOL_TRC_SMPTE2084, AV_PIX_FMT_YUV420P10LE, 10, false, 1000},
        {"PQ, 12 bits, full, bright peak", AVCOL_TRC_SMPTE2084, AV_PIX_FMT_YUV420P12LE, 12, true, 4000},
        {"HLG, 10 bits, limited", AVCOL_TRC_ARIB_STD_B67, AV_PIX_FMT_YUV420P10LE, 10, false, 1000},
    };
    const std::array<double, 3> colours[] = {
        {0, 0, 0},         {0.58, 0.58, 0.58}, {0.75, 0.75, 0.75}, {0.2, 0.2, 0.2},  {0.65, 0.3, 0.25},
        {0.3, 0.62, 0.35}, {0.25, 0.3, 0.7},   {0.55, 0.45, 0.4},  {0.9, 0.85, 0.8}, {0.45, 0.5, 0.56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THdrPictures hdr;
        hdr.Transfer = c.transfer;
        hdr.Range = c.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        hdr.PeakNits = c.peak;
        // The map is only built after `Handles` accepts the format pair, as a caller would check.
        ASSERT_TRUE(TYuvToneMap::Handles(c.format, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL));
        const TYuvToneMap map(hdr, c.format);
        // One colour per 2×2 block, in a picture of odd size: the last column and row are halves.
        const int count = static_cast<int>(std::size(colours));
        // With 10 colours the width is 19: colour i fills columns 2i and 2i + 1, except the last
        // colour, which has only column 18. A height of 3 leaves row 2 as a half chroma row.
        FramePtr in = Picture(c.format, 2 * count - 1, 3);
        FramePtr out = Picture(AV_PIX_FMT_YUV420P, in->width, in->height);
        for (int i = 0; i < count; ++i) {
            const std::array<int, 3> yuv = HdrYuv(colours[i], c.depth, c.fullRange);
            for (int row = 0; row < in->height; ++row)
                for (int x = 2 * i; x < std::min(2 * i + 2, in->width); ++x)
                    reinterpret_cast<uint16_t*>(in->data[0] + row * in->linesize[0])[x] =
                        static_cast<uint16_t>(yuv[0]);
            // 4:2:0 halves both directions with rounding up: a height of 3 gives 2 chroma rows and
            // a width of 19 gives 10 chroma columns, one per colour at index i.
            for (int row = 0; row < 2; ++row)
                for (int plane = 1; plane <= 2; ++plane)
                    reinterpret_cast<uint16_t*>(in->data[plane] + row * in->linesize[plane])[i] =
                        static_cast<uint16_t>(yuv[plane]);
        }
        // The output is 8-bit `YUV420P`, so the checks below read its planes byte by byte.
        map.Map(in.get(), out.get());
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message()
                         << "colour " << colours[i][0] << " " << colours[i][1] << " " << colours[i][2]);
            const std::array<double, 3> expected = SdrYuv(c.transfer, c.peak, colours[i]);
            // Row 2 is the odd last luma row; it shares chroma row 1 and has no row below it.
            const int last = in->height - 1;
            // Within what interpolating a table between its points costs: most colours land within
            // a code value, saturated ones where the gamut clips within a few.
            constexpr double kLuma = 2.5, kChroma = 4;
            EXPECT_NEAR(out->data[0][2 * i], expected[0], kLuma);
            // Checks the luma of the odd last row, which has no luma row below it in the picture.
            EXPECT_NEAR(out->data[0][last * out->linesize[0] + 2 * i], expected[0], kLuma) << "the half row";
            EXPECT_NEAR(out->data[1][i], expected[1], kChroma);
            EXPECT_NEAR(out->data[2][i], expected[2], kChroma);
            // Chroma row 1 covers only one luma row, the odd last row 2.
            EXPECT_NEAR(out->data[2][out->linesize[2] + i], expected[2], kChroma) << "the half row";
        }
    }
}

TEST(YuvToneMap, TakesOnlyPlanar420HighDepthInBt2020) {
    struct Case {
        AVPixelFormat from;
        AVPixelFormat to;
        AVColorSpace matrix;
        bool handled;
    };
    // Only little-endian planar 4:2:0 input deeper than 8 bits, converted to `YUV420P` with a
    // BT.2020 NCL or unspecified matrix, is accepted. Constant luminance, an NV12 output,
    // big-endian, 4:2:2, semi-planar P010, 8-bit input and an alpha plane are each rejected.
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, true},
        {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, true},
        {AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, true},
        {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_CL, false},
        {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NV12, AVCOL_SPC_BT2020_NCL, false},
        {AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, false},
        {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, false},
        {AV_PIX_FMT_P010LE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, false},
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, false},
        {AV_PIX_FMT_YUVA420P10LE, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TYuvToneMap::Handles(c.from, c.to, c.matrix), c.handled)
            << av_get_pix_fmt_name(c.from) << " → " << av_get_pix_fmt_name(c.to) << ", matrix " << c.matrix;
}

} // namespace
} // namespace tarnel
