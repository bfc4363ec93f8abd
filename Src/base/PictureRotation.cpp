#include "base/PictureRotation.h"

#include "base/FFUtils.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <utility>

namespace tarnel {

const char* TurnFilters(int degrees) {
    switch (degrees) {
    case 90:
        return "transpose=dir=clock";
    case 180:
        return "hflip,vflip";
    case 270:
        return "transpose=dir=cclock";
    default:
        return "null";
    }
}

namespace {

// The graph hands on the source's side data and metadata; av_frame_copy_props adds them to what
// the frame already has, so they are dropped before the source's are copied.
void DropSideDataAndMetadata(AVFrame* frame) {
    while (frame->nb_side_data > 0)
        av_frame_remove_side_data(frame, frame->side_data[0]->type);
    av_dict_free(&frame->metadata);
}

} // namespace

int UprightTurn(const AVStream* stream, bool* rightAngle, double* angle) {
    if (rightAngle)
        *rightAngle = true;
    if (angle)
        *angle = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // The matrix gives the anticlockwise rotation of the picture as stored; showing it upright
    // takes the same angle clockwise.
    const double anticlockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(anticlockwise))
        return 0;
    double clockwise = std::fmod(-anticlockwise, 360.0);
    if (clockwise < 0)
        clockwise += 360.0;
    const double quarters = std::round(clockwise / 90.0);
    if (std::fabs(clockwise - quarters * 90.0) > 0.5) {
        if (rightAngle)
            *rightAngle = false;
        if (angle)
            *angle = clockwise;
        return 0;
    }
    return static_cast<int>(quarters) % 4 * 90;
}

TPictureRotator::TPictureRotator(int clockwiseDegrees, std::string moreFilters)
    : degrees_(clockwiseDegrees)
    , moreFilters_(std::move(moreFilters)) {}

int TPictureRotator::Configure(const AVFrame* picture) {
    const std::string filters = moreFilters_.empty() ? std::string(TurnFilters(degrees_))
                                                     : TurnFilters(degrees_) + ("," + moreFilters_);
    TFilterGraph::TEnds ends;
    ends.SourceArgs = TFilterGraph::PictureSourceArgs(picture, {1, AV_TIME_BASE});
    ends.Threads = 1;
    if (const int ret = graph_.Open(ends, filters); ret < 0)
        return ret;
    width_ = picture->width;
    height_ = picture->height;
    format_ = picture->format;
    return 0;
}

FramePtr TPictureRotator::Turn(const AVFrame* picture, int* error) {
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return FramePtr();
    };
    if (!graph_.IsOpen() || picture->width != width_ || picture->height != height_ ||
        picture->format != format_)
        if (const int ret = Configure(picture); ret < 0)
            return fail(ret);
    FramePtr input = MakeFrame();
    FramePtr turned = MakeFrame();
    if (!input || !turned)
        return fail(AVERROR(ENOMEM));
    if (const int ret = av_frame_ref(input.get(), picture); ret < 0)
        return fail(ret);
    // The graph only carries the picture; the caller's timestamps are put back afterwards.
    input->pts = 0;
    if (const int ret = graph_.Push(input.get()); ret < 0)
        return fail(ret);
    if (const int ret = graph_.Pull(turned.get()); ret < 0)
        return fail(ret);
    DropSideDataAndMetadata(turned.get());
    // What the filters made of the colours stays; the rest of the source's properties return.
    const AVColorPrimaries primaries = turned->color_primaries;
    const AVColorTransferCharacteristic transfer = turned->color_trc;
    const AVColorSpace matrix = turned->colorspace;
    const AVColorRange range = turned->color_range;
    av_frame_copy_props(turned.get(), picture);
    if (!moreFilters_.empty()) {
        turned->color_primaries = primaries;
        turned->color_trc = transfer;
        turned->colorspace = matrix;
        turned->color_range = range;
    }
    turned->crop_top = turned->crop_bottom = turned->crop_left = turned->crop_right = 0;
    if (TurnSwapsSides(degrees_) && picture->sample_aspect_ratio.num > 0)
        turned->sample_aspect_ratio = av_inv_q(picture->sample_aspect_ratio);
    // The matrix has been applied; a copy of it on the picture would turn it a second time.
    av_frame_remove_side_data(turned.get(), AV_FRAME_DATA_DISPLAYMATRIX);
    return turned;
}

} // namespace tarnel
