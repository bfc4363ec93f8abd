#include "base/FilterGraph.h"

#include "base/FFUtils.h"

extern "C" {
#include <libavfilter/buffersink.h>
}

namespace tarnel {

int TFilterGraph::Open(const TEnds& ends, const std::string& filters) {
    Close();
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        return AVERROR(ENOMEM);
    if (ends.Threads > 0)
        graph_->nb_threads = ends.Threads;
    const bool video = ends.Type == AVMEDIA_TYPE_VIDEO;
    source_ =
        avfilter_graph_alloc_filter(graph_.get(), avfilter_get_by_name(video ? "buffer" : "abuffer"), "in");
    sink_ = avfilter_graph_alloc_filter(graph_.get(),
                                        avfilter_get_by_name(video ? "buffersink" : "abuffersink"), "out");
    int ret = source_ && sink_ ? 0 : AVERROR(ENOMEM);
    if (ret >= 0 && ends.SourceParameters)
        ret = av_buffersrc_parameters_set(source_, const_cast<AVBufferSrcParameters*>(ends.SourceParameters));
    if (ret >= 0)
        ret = avfilter_init_str(source_, ends.SourceArgs.empty() ? nullptr : ends.SourceArgs.c_str());
    if (ret >= 0 && ends.SetUpSink)
        ret = ends.SetUpSink(sink_);
    if (ret >= 0)
        ret = avfilter_init_str(sink_, nullptr);
    if (ret >= 0)
        ret = Link(filters);
    if (ret >= 0)
        ret = avfilter_graph_config(graph_.get(), nullptr);
    if (ret < 0)
        Close();
    return ret;
}

int TFilterGraph::Link(const std::string& filters) {
    if (filters.empty())
        return avfilter_link(source_, 0, sink_, 0);
    return InsertFilters(graph_.get(), filters, source_, sink_);
}

int TFilterGraph::InsertFilters(AVFilterGraph* graph, const std::string& filters, AVFilterContext* from,
                                AVFilterContext* to) {
    InOutPtr outputs = MakeInOut("in", from);
    InOutPtr inputs = MakeInOut("out", to);
    if (!outputs || !inputs)
        return AVERROR(ENOMEM);
    AVFilterInOut* openInputs = inputs.release();
    AVFilterInOut* openOutputs = outputs.release();
    const int ret = avfilter_graph_parse_ptr(graph, filters.c_str(), &openInputs, &openOutputs, nullptr);
    inputs.reset(openInputs);
    outputs.reset(openOutputs);
    return ret;
}

void TFilterGraph::Close() {
    graph_.reset();
    source_ = sink_ = nullptr;
}

int TFilterGraph::Push(AVFrame* frame) {
    return av_buffersrc_add_frame_flags(source_, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

int TFilterGraph::Pull(AVFrame* out) {
    return av_buffersink_get_frame(sink_, out);
}

std::string TFilterGraph::PictureSourceArgs(const AVFrame* picture, AVRational timeBase) {
    const AVRational aspect =
        picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio : AVRational{1, 1};
    return Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", picture->width,
                  picture->height, picture->format, timeBase.num, timeBase.den, aspect.num, aspect.den);
}

} // namespace tarnel
