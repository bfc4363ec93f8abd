// The shape of every filter graph here: one source (`buffer` for pictures, `abuffer` for sound), a
// filter text (or a chain of them), one sink. Made, fed frames, drained and flushed through one object that
// owns it.
#pragma once

#include "base/LibHandles.h"

#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersrc.h>
}

namespace tarnel {

class TFilterGraph {
public:
    struct TEnds {
        AVMediaType Type = AVMEDIA_TYPE_VIDEO;
        // The source's description as the buffer filters' option text ("video_size=…:pix_fmt=…"), or
        // (when set) as parameters, which also carry what the text cannot (a channel layout).
        std::string SourceArgs;
        const AVBufferSrcParameters* SourceParameters = nullptr;
        // Options set on the sink before it starts (the formats it accepts); a negative result fails.
        std::function<int(AVFilterContext* sink)> SetUpSink;
        // The graph's own threads; 0 leaves the library's choice.
        int Threads = 0;
        // Options of the scalers the graph puts in itself to convert formats ("flags=…"), or empty.
        std::string ScalerOptions;
        // A second picture source, for a graph that combines two inputs (a comparison): its option
        // text. The chain's last text takes it at the label "side", next to the chain at "in".
        std::string SideSourceArgs;
    };

    // Builds source → `filters` → sink (an empty text links them directly) and configures the graph.
    // 0, or the library's negative error; on an error nothing is left open.
    int Open(const TEnds& ends, const std::string& filters);
    // The same with filter texts one after another, each parsed on its own: its labels and chains
    // stay inside it. Empty texts are left out.
    int Open(const TEnds& ends, const std::vector<std::string>& chain);
    void Close();
    bool IsOpen() const { return graph_ != nullptr; }
    // The chain's text that the library refused after a failed Open, or -1.
    int FailedText() const { return failedText_; }

    // Gives the graph a frame (kept by the caller), or with nullptr ends the stream.
    int Push(AVFrame* frame);
    // The same for the second source.
    int PushSide(AVFrame* frame);
    // The next frame out into `out`: 0, AVERROR(EAGAIN) when the graph needs more, AVERROR_EOF after
    // the end, or another error.
    int Pull(AVFrame* out);

    AVFilterContext* Source() const { return source_; }
    AVFilterContext* Sink() const { return sink_; }

    // Puts the filter text `filters` between `from` and `to` of `graph`: 0, or the library's error.
    static int InsertFilters(AVFilterGraph* graph, const std::string& filters, AVFilterContext* from,
                             AVFilterContext* to);
    // The buffer source's option text for pictures like `picture` (an unknown pixel aspect as 1:1).
    static std::string PictureSourceArgs(const AVFrame* picture, AVRational timeBase);

private:
    int Link(const std::vector<std::string>& chain);
    static int Push(AVFilterContext* source, AVFrame* frame);
    // Adds `filters` to `graph`: its open outputs fed from `outputs`, its open inputs feeding `inputs`.
    static int Parse(AVFilterGraph* graph, const std::string& filters, InOutPtr outputs, InOutPtr inputs);

    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFilterContext* side_ = nullptr;
    int failedText_ = -1;
};

} // namespace tarnel
