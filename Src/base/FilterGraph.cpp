/*
 * Builds a filter graph from a buffer source to a buffer sink of the chosen media type, with an
 * optional extra video source labelled "side", and runs frames through it. The filters can be
 * given as one text or as a chain of texts. Open first closes any previous graph, and a failure
 * closes it again but keeps failedText_, the caller's index of the text that failed. After a
 * successful Open, Push feeds frames (PushSide feeds the side source) and Pull takes filtered
 * frames from the sink.
 */
#include "base/FilterGraph.h"

#include "base/FFUtils.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/mem.h>
}

namespace tarnel {

int TFilterGraph::Open(const TEnds& ends, const std::string& filters) {
    // A single text is handled as a one-element chain.
    return Open(ends, std::vector<std::string>{filters});
}

int TFilterGraph::Open(const TEnds& ends, const std::vector<std::string>& chain) {
    Close();
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        return AVERROR(ENOMEM);
    // Zero or a negative count leaves the graph's thread count unset.
    if (ends.Threads > 0)
        graph_->nb_threads = ends.Threads;
    // Empty options leave the graph's default; a failed duplication counts as out of memory.
    if (!ends.ScalerOptions.empty() && !(graph_->scale_sws_opts = av_strdup(ends.ScalerOptions.c_str()))) {
        Close();
        return AVERROR(ENOMEM);
    }
    const bool video = ends.Type == AVMEDIA_TYPE_VIDEO;
    // Source and sink are only allocated here, so that parameters and sink options can be set
    // before they are initialized.
    source_ =
        avfilter_graph_alloc_filter(graph_.get(), avfilter_get_by_name(video ? "buffer" : "abuffer"), "in");
    sink_ = avfilter_graph_alloc_filter(graph_.get(),
                                        avfilter_get_by_name(video ? "buffersink" : "abuffersink"), "out");
    int ret = source_ && sink_ ? 0 : AVERROR(ENOMEM);
    // The side source is created and initialized in one step from its argument text.
    if (ret >= 0 && !ends.SideSourceArgs.empty())
        ret = avfilter_graph_create_filter(&side_, avfilter_get_by_name("buffer"), "side",
                                           ends.SideSourceArgs.c_str(), nullptr, graph_.get());
    if (ret >= 0 && ends.SourceParameters)
        ret = av_buffersrc_parameters_set(source_, const_cast<AVBufferSrcParameters*>(ends.SourceParameters));
    if (ret >= 0)
        ret = avfilter_init_str(source_, ends.SourceArgs.empty() ? nullptr : ends.SourceArgs.c_str());
    if (ret >= 0 && ends.SetUpSink)
        ret = ends.SetUpSink(sink_);
    if (ret >= 0)
        ret = avfilter_init_str(sink_, nullptr);
    if (ret >= 0)
        ret = Link(chain);
    // Configuration checks formats and links across the whole graph, so some errors only appear
    // here.
    if (ret >= 0)
        ret = avfilter_graph_config(graph_.get(), nullptr);
    if (ret < 0) {
        // Close resets failedText_ to -1, so the index is saved and written back.
        const int failedText = failedText_;
        Close();
        failedText_ = failedText;
    }
    return ret;
}

// Each text but the last ends in a pass-through joint that the next one starts from.
int TFilterGraph::Link(const std::vector<std::string>& chain) {
    // Empty texts are skipped, but their indexes are kept: for {"a", "", "b"}, "a" runs from the
    // source to joint0, "b" from joint0 to the sink, and a parse failure in "b" sets failedText_
    // to 2.
    std::vector<size_t> texts;
    for (size_t i = 0; i < chain.size(); ++i)
        if (!chain[i].empty())
            texts.push_back(i);
    if (texts.empty())
        return avfilter_link(source_, 0, sink_, 0);
    AVFilterContext* from = source_;
    for (size_t n = 0; n + 1 < texts.size(); ++n) {
        AVFilterContext* joint = nullptr;
        // The pass-through joints are named joint0, joint1 and so on.
        int ret = avfilter_graph_create_filter(&joint, avfilter_get_by_name("null"),
                                               Format("joint%zu", n).c_str(), nullptr, nullptr, graph_.get());
        if (ret >= 0 && (ret = InsertFilters(graph_.get(), chain[texts[n]], from, joint)) < 0)
            failedText_ = static_cast<int>(texts[n]);
        if (ret < 0)
            return ret;
        from = joint;
    }
    // The last text sees open outputs labelled "in" (and "side" when present) and an open input
    // labelled "out".
    InOutPtr outputs = MakeInOut("in", from, side_ ? MakeInOut("side", side_) : nullptr);
    InOutPtr inputs = MakeInOut("out", sink_);
    const int ret = outputs && inputs
                        ? Parse(graph_.get(), chain[texts.back()], std::move(outputs), std::move(inputs))
                        : AVERROR(ENOMEM);
    if (ret < 0)
        failedText_ = static_cast<int>(texts.back());
    return ret;
}

int TFilterGraph::Parse(AVFilterGraph* graph, const std::string& filters, InOutPtr outputs, InOutPtr inputs) {
    // Parsing takes the lists and may replace them, so ownership is released for the call and
    // whatever is left comes back into InOutPtr to be freed.
    AVFilterInOut* openInputs = inputs.release();
    AVFilterInOut* openOutputs = outputs.release();
    const int ret = avfilter_graph_parse_ptr(graph, filters.c_str(), &openInputs, &openOutputs, nullptr);
    inputs.reset(openInputs);
    outputs.reset(openOutputs);
    return ret;
}

int TFilterGraph::InsertFilters(AVFilterGraph* graph, const std::string& filters, AVFilterContext* from,
                                AVFilterContext* to) {
    InOutPtr outputs = MakeInOut("in", from);
    InOutPtr inputs = MakeInOut("out", to);
    if (!outputs || !inputs)
        return AVERROR(ENOMEM);
    return Parse(graph, filters, std::move(outputs), std::move(inputs));
}

void TFilterGraph::Close() {
    // Freeing the graph frees its filters, so the pointers into it are cleared as well.
    graph_.reset();
    source_ = sink_ = side_ = nullptr;
    failedText_ = -1;
}

int TFilterGraph::Push(AVFrame* frame) {
    return Push(source_, frame);
}

int TFilterGraph::PushSide(AVFrame* frame) {
    return Push(side_, frame);
}

int TFilterGraph::Push(AVFilterContext* source, AVFrame* frame) {
    // With a frame, KEEP_REF makes the source take its own reference and leaves the caller's frame
    // untouched; a null frame signals the end of the stream.
    return av_buffersrc_add_frame_flags(source, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

int TFilterGraph::Pull(AVFrame* out) {
    // Gives AVERROR(EAGAIN) while the graph needs more input and AVERROR_EOF after the end.
    return av_buffersink_get_frame(sink_, out);
}

std::string TFilterGraph::PictureSourceArgs(const AVFrame* picture, AVRational timeBase) {
    // An aspect ratio with a numerator of zero or less becomes 1/1.
    const AVRational aspect =
        picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio : AVRational{1, 1};
    // A 1920x1080 picture with time base 1/25 and square pixels gives
    // "video_size=1920x1080:pix_fmt=<format>:time_base=1/25:pixel_aspect=1/1", with the format as
    // its plain number.
    return Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", picture->width,
                  picture->height, picture->format, timeBase.num, timeBase.den, aspect.num, aspect.den);
}

} // namespace tarnel
