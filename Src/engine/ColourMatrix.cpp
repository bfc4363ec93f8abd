// Untagged pictures are read by players with the matrix their size suggests: BT.601 below HD,
// BT.709 from 720 rows up. A picture scaled across that line without a tag would change its
// colours, so its matrix is converted and the output says which one it has.
#include "engine/FFmpeg.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace tarnel {

namespace {

constexpr int kFirstHdHeight = 720;

AVColorSpace AssumedMatrix(int height) {
    return height >= kFirstHdHeight ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

int SwsMatrix(AVColorSpace matrix) {
    return matrix == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

} // namespace

AVColorSpace MatrixAcrossSizes(AVColorSpace source, int sourceHeight, int outputHeight) {
    if (source != AVCOL_SPC_UNSPECIFIED || sourceHeight <= 0 || outputHeight <= 0)
        return AVCOL_SPC_UNSPECIFIED;
    const AVColorSpace from = AssumedMatrix(sourceHeight);
    const AVColorSpace to = AssumedMatrix(outputHeight);
    return from == to ? AVCOL_SPC_UNSPECIFIED : to;
}

std::string MatrixScaleOptions(AVColorSpace to) {
    if (to == AVCOL_SPC_UNSPECIFIED)
        return {};
    return to == AVCOL_SPC_BT709 ? ":in_color_matrix=bt601:out_color_matrix=bt709"
                                 : ":in_color_matrix=bt709:out_color_matrix=bt601";
}

void ConvertScalerMatrix(SwsContext* scaler, AVColorSpace to) {
    if (!scaler || to == AVCOL_SPC_UNSPECIFIED)
        return;
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0;
    int range = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &range, &brightness, &contrast,
                                 &saturation) < 0)
        return; // an RGB side: nothing to convert
    const AVColorSpace from = to == AVCOL_SPC_BT709 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SwsMatrix(from)), sourceRange,
                             sws_getCoefficients(SwsMatrix(to)), range, brightness, contrast, saturation);
}

} // namespace tarnel
