// The video filter graph of an encoded stream ("vf"): decoded pictures enter a "buffer" source, go
// through the filters on the whole picture ("source_vf"), are optionally cropped and scaled to the
// encoder's size, go through the user's filters and leave through a sink that gives the encoder's
// pixel format.
#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "base/FilterGraph.h"
#include "base/ToneMapping.h"
#include "engine/FFmpeg.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tarnel {

namespace {

// A band scaled from the size the stream started with to the current size, rounded down to even.
int ProportionalBand(int band, int size, int initialSize) {
    if (initialSize <= 0)
        return band;
    return static_cast<int>(int64_t{size} * band / initialSize) & ~1;
}

// An HDR picture from the graph as the SDR picture the encoder takes: 8-bit 4:2:0, BT.709.
FramePtr ToneMapped(const TYuvToneMap& toneMap, const AVFrame* hdr) {
    FramePtr sdr = MakeFrame();
    if (!sdr)
        throw FFmpegException("Not enough memory");
    sdr->format = AV_PIX_FMT_YUV420P;
    sdr->width = hdr->width;
    sdr->height = hdr->height;
    int ret = av_frame_get_buffer(sdr.get(), 0);
    if (ret >= 0)
        ret = av_frame_copy_props(sdr.get(), hdr);
    if (ret < 0)
        throw FFmpegException("Error while filtering: " + LibraryErrorText(ret));
    toneMap.Map(hdr, sdr.get());
    sdr->color_primaries = AVCOL_PRI_BT709;
    sdr->color_trc = AVCOL_TRC_BT709;
    sdr->colorspace = AVCOL_SPC_BT709;
    sdr->color_range = AVCOL_RANGE_MPEG;
    av_frame_remove_side_data(sdr.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    av_frame_remove_side_data(sdr.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    return sdr;
}

} // namespace

int TCustomFFmpeg::ConfigureVideoFilters(TTranscodeRun& /*run*/, TOutputStreamState& ost, TInputStream& ist) {
    if (BuildVideoFilterGraph(ost, ist, nullptr, 0, 0) < 0)
        return -1;
    AVFilterContext* sink = ist.VideoGraph.Sink();
    const int width = av_buffersink_get_w(sink);
    const int height = av_buffersink_get_h(sink);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(ost.Codec->pix_fmt);
    const int evenWidth = descriptor && descriptor->log2_chroma_w ? width & ~1 : width;
    const int evenHeight = descriptor && descriptor->log2_chroma_h ? height & ~1 : height;
    // Subsampled encoders take no odd sizes: the graph ends with one more scale to an even size.
    if ((evenWidth != width || evenHeight != height) && evenWidth > 0 && evenHeight > 0) {
        Logger().LogFmt(this, llWarning, "Filtered picture size %dx%d rounded to %dx%d for the encoder",
                        width, height, evenWidth, evenHeight);
        if (BuildVideoFilterGraph(ost, ist, nullptr, evenWidth, evenHeight) < 0)
            return -1;
    }
    sink = ist.VideoGraph.Sink();
    ost.Codec->width = av_buffersink_get_w(sink);
    ost.Codec->height = av_buffersink_get_h(sink);
    const AVRational aspect = av_buffersink_get_sample_aspect_ratio(sink);
    if (aspect.num > 0 && aspect.den > 0 && ost.Codec->sample_aspect_ratio.num == 0)
        ost.Codec->sample_aspect_ratio = aspect;
    return 0;
}

// Builds the input stream's video graph for its pictures (the decoder's geometry when `input` is
// null): the filters on the whole picture, the crop, the scale to the encoder's size, the user's
// filters, and with a fixed size one more scale to it. 0, or -1 with LastError.
int TCustomFFmpeg::BuildVideoFilterGraph(TOutputStreamState& ost, TInputStream& ist, const AVFrame* input,
                                         int fixedWidth, int fixedHeight) {
    // A picture's own geometry when given: the decoder's context may be changing on the reading thread.
    int width = input ? input->width : 0;
    int height = input ? input->height : 0;
    if (!input)
        UprightSize(ist, width, height);
    const int format = input ? input->format : ist.Codec->pix_fmt;
    AVRational aspect = input ? input->sample_aspect_ratio : ist.Codec->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = AVRational{0, 1};
    const int flags = GenericScalerFlags();

    TFilterGraph::TEnds ends;
    ends.SourceArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", width, height,
                             format, kMicrosecondBase.num, kMicrosecondBase.den, aspect.num, aspect.den);
    // Inverse telecine's decimation works from the pictures' rate.
    if (!Opt.SourceFilters.empty() && ist.Stream) {
        AVRational rate = ist.Stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = ist.Stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            ends.SourceArgs += Format(":frame_rate=%d/%d", rate.num, rate.den);
    }
    ends.ScalerOptions = Format("flags=%d", flags);

    // HDR made SDR: straight from the pictures' own YUV after the graph where the formats allow it,
    // else by filters at the end of the graph.
    ist.ToneMap.reset();
    std::string videoFilters = Opt.VideoFilters;
    AVPixelFormat sinkFormat = ost.Codec->pix_fmt;
    if (Opt.ToneMap) {
        const auto hdrFormat = static_cast<AVPixelFormat>(format);
        if (TYuvToneMap::Handles(hdrFormat, sinkFormat, Opt.ToneMap->Matrix)) {
            ist.ToneMap = std::make_unique<TYuvToneMap>(*Opt.ToneMap, hdrFormat);
            sinkFormat = hdrFormat;
        } else {
            const std::string toneFilters = ToneMapFilterText(Opt.ToneMap->Transfer, Opt.ToneMap->Matrix,
                                                              Opt.ToneMap->Range, Opt.ToneMap->PeakNits);
            videoFilters = videoFilters.empty() ? toneFilters : videoFilters + "," + toneFilters;
        }
    }
    ends.SetUpSink = [sinkFormat](AVFilterContext* sink) {
        const AVPixelFormat sinkFormats[] = {sinkFormat, AV_PIX_FMT_NONE};
        return av_opt_set_int_list(sink, "pix_fmts", sinkFormats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    };

    std::vector<std::string> chain{Opt.SourceFilters};
    const int top = ProportionalBand(ost.Scaling.InitialTopBand, height, ost.Scaling.InitialHeight);
    const int bottom = ProportionalBand(ost.Scaling.InitialBottomBand, height, ost.Scaling.InitialHeight);
    const int left = ProportionalBand(ost.Scaling.InitialLeftBand, width, ost.Scaling.InitialWidth);
    const int right = ProportionalBand(ost.Scaling.InitialRightBand, width, ost.Scaling.InitialWidth);
    const int croppedWidth = width - left - right;
    const int croppedHeight = height - top - bottom;
    if (top || bottom || left || right)
        chain.push_back(Format("crop=x=%d:y=%d:w=%d:h=%d", left, top, croppedWidth, croppedHeight));
    // With a fixed size the user's filters decide the size before the last scale.
    if (fixedWidth <= 0 && (ost.Codec->width != croppedWidth || ost.Codec->height != croppedHeight) &&
        ost.Codec->width > 0 && ost.Codec->height > 0) {
        const AVColorSpace matrix = MatrixAcrossSizes(input ? input->colorspace : ist.Codec->colorspace,
                                                      croppedHeight, ost.Codec->height);
        if (matrix != AVCOL_SPC_UNSPECIFIED && ost.Codec->colorspace == AVCOL_SPC_UNSPECIFIED)
            ost.Codec->colorspace = matrix;
        chain.push_back(Format("scale=w=%d:h=%d:flags=%d", ost.Codec->width, ost.Codec->height, flags) +
                        MatrixScaleOptions(matrix));
    }
    chain.push_back(videoFilters);
    if (fixedWidth > 0)
        chain.push_back(Format("scale=w=%d:h=%d:flags=%d", fixedWidth, fixedHeight, flags));

    if (const int ret = ist.VideoGraph.Open(ends, chain); ret < 0) {
        lastError_ = LibraryErrorText(ret);
        return -1;
    }
    return 0;
}

void TCustomFFmpeg::DeliverFilteredPictures(TTranscodeRun& run, TInputStream& ist, int inputIndex,
                                            AVFrame* picture) {
    const AVFilterLink* entry = ist.VideoGraph.Source()->outputs[0];
    if (!picture) {
        // The end of the input: filters that hold pictures back hand out the rest.
        const int ret = ist.VideoGraph.Push(nullptr);
        if (ret < 0 && ret != AVERROR_EOF)
            throw FFmpegException("Error while filtering: " + LibraryErrorText(ret));
    } else if (picture->width != entry->w || picture->height != entry->h ||
               picture->format != entry->format) {
        // Rebuilt for the new geometry; the pictures leaving it keep the size the encoder was opened with.
        Logger().LogFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
                        ist.StreamIndex, picture->width, picture->height,
                        av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture->format)));
        const int width = av_buffersink_get_w(ist.VideoGraph.Sink());
        const int height = av_buffersink_get_h(ist.VideoGraph.Sink());
        for (TOutputStreamState& ost : run.OutputStreams) {
            if (ost.SourceIndex == inputIndex && ost.EncodingNeeded && ost.IsVideo()) {
                if (BuildVideoFilterGraph(ost, ist, picture, width, height) < 0)
                    throw FFmpegException("Error opening filters: " + lastError_);
                break;
            }
        }
    }

    int ret = 0;
    if (picture) {
        picture->pts = ist.Pts;
        ret = ist.VideoGraph.Push(picture);
        if (ret < 0)
            throw FFmpegException("Error while filtering: " + LibraryErrorText(ret));
    }
    FramePtr filtered = MakeFrame();
    if (!filtered)
        throw FFmpegException("Not enough memory");
    const AVRational timeBase = av_buffersink_get_time_base(ist.VideoGraph.Sink());
    while ((ret = ist.VideoGraph.Pull(filtered.get())) >= 0) {
        if (filtered->pts != AV_NOPTS_VALUE)
            ist.Pts = av_rescale_q(filtered->pts, timeBase, kMicrosecondBase);
        AVFrame* out = filtered.get();
        FramePtr mapped;
        if (ist.ToneMap) {
            mapped = ToneMapped(*ist.ToneMap, filtered.get());
            out = mapped.get();
        }
        for (TOutputStreamState& ost : run.OutputStreams) {
            if (ost.SourceIndex == inputIndex && ost.EncodingNeeded)
                DoVideoOut(run, ost, ist, out);
        }
        av_frame_unref(filtered.get());
    }
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        throw FFmpegException("Error while filtering: " + LibraryErrorText(ret));
}

} // namespace tarnel
