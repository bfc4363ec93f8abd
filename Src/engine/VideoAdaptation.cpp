// Changing an output's video before the run to suit its source's pictures: extra crop bands and the
// size that follows them, filters before and after the crop and scale, the rate of the pictures
// and the colour description written with them.
#include "engine/FFmpeg.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tarnel {

namespace {

// Joins two filter texts with a comma, skipping an empty one: ("yadif", "") gives "yadif",
// ("yadif", "scale") gives "yadif,scale".
std::string FilterChain(const std::string& first, const std::string& second) {
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return first + "," + second;
}

} // namespace

// Crop bands add to those already set, while colour fields change only when the adaptation names a
// value. Size and rate go to every encoded video stream of every output file.
void TCustomFFmpeg::AdaptVideoOutput(const TVideoAdaptation& a) {
    Opt.CropTop += a.CropTop;
    Opt.CropBottom += a.CropBottom;
    Opt.CropLeft += a.CropLeft;
    Opt.CropRight += a.CropRight;
    // The adaptation's filters run ahead of the options' own source filters.
    Opt.SourceFilters = FilterChain(a.SourceFilters, Opt.SourceFilters);
    Opt.ToneMap = a.ToneMap;
    // Recomputed because ToneMap and SourceFilters may have just changed; ToneMap is assigned even
    // when empty, which clears an earlier one.
    Opt.FiltersGiven = !Opt.VideoFilters.empty() || !Opt.SourceFilters.empty() || Opt.ToneMap;
    if (a.Primaries != AVCOL_PRI_UNSPECIFIED)
        Opt.OutputPrimaries = a.Primaries;
    if (a.Transfer != AVCOL_TRC_UNSPECIFIED)
        Opt.OutputTransfer = a.Transfer;
    if (a.Matrix != AVCOL_SPC_UNSPECIFIED)
        Opt.OutputMatrix = a.Matrix;
    if (a.Range != AVCOL_RANGE_UNSPECIFIED)
        Opt.OutputRange = a.Range;
    for (int f = 0; f < outputFileCount_; ++f) {
        for (TOutputStream& stream : OutputFiles[f]->Streams) {
            AVCodecContext* codec = stream.Codec.get();
            if (stream.StreamCopy || !codec || codec->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            if (a.Width > 0 && a.Height > 0) {
                codec->width = a.Width;
                codec->height = a.Height;
                // The new size comes with square pixels, copied to the muxer's stream when there
                // is one.
                codec->sample_aspect_ratio = AVRational{1, 1};
                if (stream.Stream)
                    stream.Stream->sample_aspect_ratio = codec->sample_aspect_ratio;
            }
            if (a.FrameRate.num > 0 && a.FrameRate.den > 0) {
                codec->framerate = a.FrameRate;
                // The time base is the inverse rate, so 30000/1001 gives 1001/30000.
                codec->time_base = av_inv_q(a.FrameRate);
            }
        }
    }
}

// Bit depth of the first component of the first encoded video stream's pixel format, 8 when the
// format has no descriptor, and 0 with no such stream.
int TCustomFFmpeg::OutputPictureDepth() const {
    for (int f = 0; f < outputFileCount_; ++f) {
        for (const TOutputStream& stream : OutputFiles[f]->Streams) {
            const AVCodecContext* codec = stream.Codec.get();
            if (stream.StreamCopy || !codec || codec->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(codec->pix_fmt);
            return descriptor ? descriptor->comp[0].depth : 8;
        }
    }
    return 0;
}

} // namespace tarnel
