// HDR pictures (PQ or HLG transfer, BT.2020 primaries) shown or written as SDR BT.709 through the
// libraries' filters: the tone curve's table (ToneCurve.h) in lut3d, or, where no table can serve,
// the light taken out of the transfer, the primaries converted, the light above SDR's white rolled
// off towards the pictures' peak with the tonemap filter, and BT.709 put back. Conversions to 8-bit
// 4:2:0 use YuvToneMap.h instead, which makes the same colours for less.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixfmt.h>
}

namespace tarnel {

// BT.2408's reference white: HDR's diffuse white lands on SDR's white.
constexpr double kReferenceWhiteNits = 203;
// The peak assumed when the pictures' metadata gives none (or none that makes sense).
constexpr double kAssumedPeakNits = 1000;

inline bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

// The filter chain; its pictures are BT.709, limited range, in whichever YUV format the next filter
// takes. It reads the matrix and range of the pictures it is given from the pictures themselves.
std::string ToneMapFilterText(AVColorTransferCharacteristic transfer, AVColorSpace matrix, AVColorRange range,
                              double peakNits);

// The chain for a stream's pictures, with the peak its content-light or mastering-display
// metadata gives; empty when the stream is not HDR.
std::string ToneMapFiltersFor(const AVStream* stream);

// The brightest light the metadata gives, cd/m²: the content light level, else the mastering
// display's peak; 0 when neither is given or plausible (from SDR's 100 to PQ's ceiling of 10000).
double MetadataPeakNits(const AVContentLightMetadata* light, const AVMasteringDisplayMetadata* display);

} // namespace tarnel
