/*
 * Chooses the filter text that tone maps an HDR stream's pictures to SDR. A peak brightness comes
 * from the stream's content light level, else its mastering display, else kAssumedPeakNits; the
 * text is a lut3d chain over the cached table from ToneTableFile when possible, otherwise a zscale
 * and tonemap chain through linear light.
 */
#include "base/ToneMapping.h"

#include "base/FFUtils.h"
#include "base/ToneCurve.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

bool PlausiblePeak(double nits) {
    // Rejects zero (unknown), NaN and values outside 100…10000 cd/m².
    return std::isfinite(nits) && nits >= 100 && nits <= 10000;
}

} // namespace

double MetadataPeakNits(const AVContentLightMetadata* light, const AVMasteringDisplayMetadata* display) {
    // MaxCLL wins over the mastering display's maximum when both are plausible.
    if (light && PlausiblePeak(light->MaxCLL))
        return light->MaxCLL;
    // A zero denominator would make av_q2d divide by zero.
    if (display && display->has_luminance && display->max_luminance.den > 0 &&
        PlausiblePeak(av_q2d(display->max_luminance)))
        return av_q2d(display->max_luminance);
    return 0;
}

std::string ToneMapFilterText(AVColorTransferCharacteristic transfer, AVColorSpace matrix, AVColorRange range,
                              double peakNits) {
    // The table: the pictures go to 16-bit RGB with the matrix and range they carry, through the
    // table, and back to BT.709 YUV. Constant-luminance BT.2020 and a table the filter could not
    // be given go through linear light instead.
    const std::string table =
        matrix == AVCOL_SPC_BT2020_CL ? std::string() : ToneTableFile(transfer, peakNits);
    // A quote or backslash in the path would break the quoted file option, so such a path takes
    // the linear-light chain.
    if (!table.empty() && table.find_first_of("'\\") == std::string::npos)
        return "format=gbrp16le,lut3d=file='" + table +
               "':interp=tetrahedral,scale=out_color_matrix=bt709:out_range=tv";
    const char* from = transfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
    const char* coefficients = matrix == AVCOL_SPC_BT2020_CL ? "2020_cl" : "2020_ncl";
    const char* levels = range == AVCOL_RANGE_JPEG ? "full" : "limited";
    // Peak in units of reference white, at least 1, as tonemap's peak option expects.
    const double peak = std::max(1.0, peakNits / kReferenceWhiteNits);
    return Format("zscale=tin=%s:min=%s:pin=2020:rin=%s:t=linear:p=2020:npl=%g,format=gbrpf32le,zscale=p=709,"
                  "tonemap=tonemap=mobius:desat=0:peak=%g,zscale=t=709:m=709:r=limited",
                  from, coefficients, levels, kReferenceWhiteNits, peak);
}

std::string ToneMapFiltersFor(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    if (!IsHdrTransfer(par->color_trc))
        return {};
    size_t size = 0;
    const double peak =
        MetadataPeakNits(reinterpret_cast<const AVContentLightMetadata*>(
                             av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size)),
                         reinterpret_cast<const AVMasteringDisplayMetadata*>(
                             av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size)));
    return ToneMapFilterText(par->color_trc, par->color_space, par->color_range,
                             peak > 0 ? peak : kAssumedPeakNits);
}

} // namespace tarnel
