// The reading steps both packet sources share.
#include "engine/PacketSource.h"

#include "base/InputWatch.h"
#include "engine/EngineOptions.h"
#include "engine/FFmpeg.h"

namespace tarnel {

// A read counts as unanswered on any of three signs: the watch reports its time-out, the call
// returned ETIMEDOUT, or the input's I/O context, when it has one, holds ETIMEDOUT as its error.
bool InputGaveNoAnswer(const AVFormatContext* input, int code, const TInputWatch& watch) {
    const int timedOut = AVERROR(ETIMEDOUT);
    return watch.TimedOut() || code == timedOut || (input->pb && input->pb->error == timedOut);
}

int TakenStream(const TReadingSide& side, const TTranscodeRun& run, int fileIndex, const AVPacket* packet) {
    const TInputFileState& file = run.InputFileStates[fileIndex];
    // The dump comes before the checks below, so it also covers packets that are then dropped.
    if (side.Options.PacketDump)
        av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, side.Options.HexDump,
                         side.Inputs[fileIndex]->Context->streams[packet->stream_index]);
    // A stream index at or past the file's StreamCount has no entry in the run's stream table.
    if (packet->stream_index >= file.StreamCount)
        return -1;
    // All files' input streams sit in one flat table. For example, FirstStream 3 and stream_index
    // 1 give input stream 4.
    const int inputIndex = file.FirstStream + packet->stream_index;
    return run.InputStreams[inputIndex].Discard ? -1 : inputIndex;
}

} // namespace tarnel
