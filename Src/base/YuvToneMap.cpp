#include "base/YuvToneMap.h"

#include "base/ToneCurve.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnel {

namespace {

constexpr int kLumaPoints = 65;     // the tone curve bends most along Y
constexpr int kChromaPoints = 33;   // points along Cb and Cr
constexpr int kLumaShareOne = 256;  // a whole step between two points along Y
constexpr int kChromaShareOne = 16; // along Cb and Cr: the four weights of a cell add up to 256
constexpr int kValueScale = 32;     // table values are code values × 32, below 2^13
// Each table entry packs Y, Cb and Cr in lanes of 21 bits: a value (< 2^13) times a weight (≤ 2^8)
// still fits its lane, so one multiplication weighs all three.
constexpr int kLane = 21;
constexpr uint64_t kLaneMask = (uint64_t{1} << kLane) - 1;

// The first byte of row `row` of a frame's plane.
uint8_t* PlaneRow(const AVFrame* frame, int plane, int row) {
    return frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane];
}

// BT.2020's luma coefficients (non-constant luminance).
constexpr double kKr2020 = 0.2627, kKb2020 = 0.0593;
// BT.709's.
constexpr double kKr709 = 0.2126, kKb709 = 0.0722;

// A code value of `depth` bits as Y' (0…1) or C' (−0.5…0.5).
double NormalisedLuma(double code, int depth, bool fullRange) {
    const double scale = std::ldexp(1.0, depth - 8);
    return fullRange ? code / (std::ldexp(1.0, depth) - 1) : (code - 16 * scale) / (219 * scale);
}

double NormalisedChroma(double code, int depth, bool fullRange) {
    const double scale = std::ldexp(1.0, depth - 8);
    return fullRange ? (code - 128 * scale) / (std::ldexp(1.0, depth) - 1)
                     : (code - 128 * scale) / (224 * scale);
}

uint64_t TableValue(double code8) {
    return static_cast<uint64_t>(std::clamp(std::lround(code8 * kValueScale), 0L, 255L * kValueScale));
}

} // namespace

bool TYuvToneMap::Handles(AVPixelFormat from, AVPixelFormat to, AVColorSpace matrix) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(from);
    if (!d || to != AV_PIX_FMT_YUV420P)
        return false;
    if (matrix != AVCOL_SPC_BT2020_NCL && matrix != AVCOL_SPC_UNSPECIFIED)
        return false;
    const uint64_t excluded = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL |
                              AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM;
    return (d->flags & AV_PIX_FMT_FLAG_PLANAR) && !(d->flags & excluded) && d->nb_components == 3 &&
           d->log2_chroma_w == 1 && d->log2_chroma_h == 1 && d->comp[0].depth >= 9 &&
           d->comp[0].depth <= 16 && d->comp[0].step == 2 && d->comp[0].plane == 0 && d->comp[1].plane == 1 &&
           d->comp[2].plane == 2;
}

TYuvToneMap::TYuvToneMap(const THdrPictures& pictures, AVPixelFormat from) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(from);
    depth_ = d ? d->comp[0].depth : 10;
    const int highest = (1 << depth_) - 1;
    const bool fullRange = pictures.Range == AVCOL_RANGE_JPEG;

    const auto makeAxis = [highest](TAxis& axis, int points, int shareOne) {
        axis.Cell.resize(highest + 1);
        axis.Share.resize(highest + 1);
        for (int code = 0; code <= highest; ++code) {
            const int64_t position =
                (static_cast<int64_t>(code) * (points - 1) * shareOne + highest / 2) / highest;
            const int cell = std::min<int>(static_cast<int>(position / shareOne), points - 2);
            axis.Cell[code] = static_cast<uint16_t>(cell);
            axis.Share[code] = static_cast<uint16_t>(position - int64_t{cell} * shareOne);
        }
    };
    makeAxis(luma_, kLumaPoints, kLumaShareOne);
    makeAxis(chroma_, kChromaPoints, kChromaShareOne);

    const size_t size = size_t{kLumaPoints} * kChromaPoints * kChromaPoints;
    table_.resize(size);
    size_t at = 0;
    for (int r = 0; r < kChromaPoints; ++r) {
        const double crCode =
            NormalisedChroma(static_cast<double>(r) * highest / (kChromaPoints - 1), depth_, fullRange);
        for (int b = 0; b < kChromaPoints; ++b) {
            const double cbCode =
                NormalisedChroma(static_cast<double>(b) * highest / (kChromaPoints - 1), depth_, fullRange);
            for (int y = 0; y < kLumaPoints; ++y, ++at) {
                const double luma =
                    NormalisedLuma(static_cast<double>(y) * highest / (kLumaPoints - 1), depth_, fullRange);
                const double red = luma + 2 * (1 - kKr2020) * crCode;
                const double blue = luma + 2 * (1 - kKb2020) * cbCode;
                const double green = (luma - kKr2020 * red - kKb2020 * blue) / (1 - kKr2020 - kKb2020);
                const std::array<double, 3> sdr = ToneMappedColour(
                    pictures.Transfer, pictures.PeakNits,
                    {std::clamp(red, 0.0, 1.0), std::clamp(green, 0.0, 1.0), std::clamp(blue, 0.0, 1.0)});
                const double sdrLuma = kKr709 * sdr[0] + (1 - kKr709 - kKb709) * sdr[1] + kKb709 * sdr[2];
                table_[at] = TableValue(16 + 219 * sdrLuma) |
                             TableValue(128 + 224 * (sdr[2] - sdrLuma) / (2 * (1 - kKb709))) << kLane |
                             TableValue(128 + 224 * (sdr[0] - sdrLuma) / (2 * (1 - kKr709))) << 2 * kLane;
            }
        }
    }
}

void TYuvToneMap::Map(const AVFrame* hdr, AVFrame* sdr) const {
    const int chromaRows = (hdr->height + 1) / 2;
    for (int row = 0; row < chromaRows; ++row)
        MapRows(hdr, sdr, row);
}

// The two rows of Y that share chroma row `chromaRow`, and that chroma row: each pixel's Y from its
// own Y and the shared Cb and Cr; Cb and Cr from the mean Y of the pixels sharing them.
void TYuvToneMap::MapRows(const AVFrame* hdr, AVFrame* sdr, int chromaRow) const {
    const int width = hdr->width;
    const int lumaRows = std::min(2, hdr->height - 2 * chromaRow);
    const int highest = (1 << depth_) - 1;
    const uint16_t* lumaIn[2];
    uint8_t* lumaOut[2];
    for (int i = 0; i < lumaRows; ++i) {
        lumaIn[i] = reinterpret_cast<const uint16_t*>(PlaneRow(hdr, 0, 2 * chromaRow + i));
        lumaOut[i] = PlaneRow(sdr, 0, 2 * chromaRow + i);
    }
    const auto* cbIn = reinterpret_cast<const uint16_t*>(PlaneRow(hdr, 1, chromaRow));
    const auto* crIn = reinterpret_cast<const uint16_t*>(PlaneRow(hdr, 2, chromaRow));
    uint8_t* cbOut = PlaneRow(sdr, 1, chromaRow);
    uint8_t* crOut = PlaneRow(sdr, 2, chromaRow);
    const ptrdiff_t columnStride = kLumaPoints;
    const ptrdiff_t rowStride = ptrdiff_t{kLumaPoints} * kChromaPoints;

    // Local copies: the stores of bytes below could alias the tables' members, which the compiler
    // would then load again for every pixel.
    const uint16_t* lumaCell = luma_.Cell.data();
    const uint16_t* lumaShare = luma_.Share.data();
    const uint16_t* chromaCell = chroma_.Cell.data();
    const uint16_t* chromaShare = chroma_.Share.data();
    const uint64_t* table = table_.data();

    for (int x = 0; x < (width + 1) / 2; ++x) {
        const int cb = std::min<int>(cbIn[x], highest);
        const int cr = std::min<int>(crIn[x], highest);
        const uint64_t sb = chromaShare[cb], sr = chromaShare[cr];
        const uint64_t w00 = (kChromaShareOne - sb) * (kChromaShareOne - sr),
                       w10 = sb * (kChromaShareOne - sr);
        const uint64_t w01 = (kChromaShareOne - sb) * sr, w11 = sb * sr;
        const uint64_t* corner = table + chromaCell[cr] * rowStride + chromaCell[cb] * columnStride;
        // The table across Cb and Cr at the block's chroma, at the Y points `cell` and `cell` + 1.
        const auto column = [&](int cell, uint64_t& lo, uint64_t& hi) {
            const uint64_t* c = corner + cell;
            lo = w00 * c[0] + w10 * c[columnStride] + w01 * c[rowStride] + w11 * c[rowStride + columnStride];
            hi = w00 * c[1] + w10 * c[columnStride + 1] + w01 * c[rowStride + 1] +
                 w11 * c[rowStride + columnStride + 1];
        };
        // Lane `lane` between the two points.
        const auto between = [](uint64_t lo, uint64_t hi, int lane, uint32_t share) {
            const auto l = static_cast<uint32_t>((lo >> lane * kLane) & kLaneMask);
            const auto h = static_cast<uint32_t>((hi >> lane * kLane) & kLaneMask);
            return static_cast<uint8_t>((l * (kLumaShareOne - share) + h * share + (1u << 20)) >> 21);
        };

        int codes[4];
        int count = 0, sum = 0;
        for (int i = 0; i < lumaRows; ++i)
            for (int at = 2 * x; at < std::min(2 * x + 2, width); ++at)
                sum += codes[count++] = std::min<int>(lumaIn[i][at], highest);
        const int mean =
            count == 4 ? (sum + 2) >> 2 : (sum + count / 2) / count; // no division for whole blocks
        uint64_t lo = 0, hi = 0;
        const int meanCell = lumaCell[mean];
        column(meanCell, lo, hi);
        cbOut[x] = between(lo, hi, 1, lumaShare[mean]);
        crOut[x] = between(lo, hi, 2, lumaShare[mean]);
        // The pixels of a block mostly fall between the same two Y points as their mean.
        count = 0;
        for (int i = 0; i < lumaRows; ++i) {
            for (int at = 2 * x; at < std::min(2 * x + 2, width); ++at) {
                const int code = codes[count++];
                if (lumaCell[code] == meanCell) {
                    lumaOut[i][at] = between(lo, hi, 0, lumaShare[code]);
                } else {
                    uint64_t ownLo = 0, ownHi = 0;
                    column(lumaCell[code], ownLo, ownHi);
                    lumaOut[i][at] = between(ownLo, ownHi, 0, lumaShare[code]);
                }
            }
        }
    }
}

} // namespace tarnel
