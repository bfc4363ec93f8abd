// The second half of a run: take what the packet source read (from the input that is furthest
// behind) and hand it to OutputPacket until the inputs end, a limit is reached or a stop is
// requested; then drain, write the trailers and make the final report.
#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "engine/DirectReader.h"
#include "engine/FFmpeg.h"
#include "engine/ReadAhead.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace tarnel {

namespace {

constexpr int kNoFile = -1;

int MediaIndex(const TOutputStreamState& ost) {
    const int type = ost.Stream->codecpar->codec_type;
    return type >= 0 && type < kMediaTypeCount ? type : -1;
}

double MuxSeconds(const TOutputStreamState& ost) {
    return ost.MuxTime == AV_NOPTS_VALUE ? 0.0 : ost.MuxTime * av_q2d(ost.Stream->time_base);
}

// Where an encoded stream stands: what its encoder was given, and for audio what waits in the FIFO.
// Encoders hold pictures and samples back, so this runs ahead of what the muxer has seen.
double FedSeconds(const TOutputStreamState& ost) {
    if (!ost.EncodingNeeded || !ost.Codec || ost.Codec->time_base.den == 0)
        return 0.0;
    const int64_t queued = ost.AudioConversion.Fifo ? av_audio_fifo_size(ost.AudioConversion.Fifo.get()) : 0;
    return (ost.SyncOpts + queued) * av_q2d(ost.Codec->time_base);
}

// Join mode: the streams of consecutive segments are one output stream fed by different inputs.
void HandOverStreamState(TOutputStreamState& from, TOutputStreamState& to) {
    to.SyncOpts = from.SyncOpts;
    to.FrameNumber = from.FrameNumber;
    to.MuxTime = from.MuxTime;
    to.LastDts = from.LastDts;
    from.MuxTime = AV_NOPTS_VALUE; // the segment's time now belongs to the next one
    to.Quality = from.Quality;
    to.EncoderDrained = from.EncoderDrained;
    to.Bitstreamfilters = std::move(from.Bitstreamfilters);
    to.LogFile = std::move(from.LogFile);
    to.Scaling = std::move(from.Scaling);
    to.AudioConversion = std::move(from.AudioConversion);
}

} // namespace

void TCustomFFmpeg::Transcode() {
    Runs = std::make_unique<TTranscodeRun>();
    TTranscodeRun& run = *Runs;
    run.DecodedFrame = MakeFrame();
    run.EncodedPacket = MakePacket();
    inputFailure_.clear();
    try {
        SetUpTranscode(run);
        pipelined_ = CanPipeline(run);
        StartClock(run);
        if (pipelined_) {
            TReadAhead source(ReadingSide(run), run);
            source.Start(run.CurrentFile);
            RunLoop(run, source);
        } else {
            TDirectReader source(ReadingSide(run), run);
            RunLoop(run, source);
        }
        FinishRun(run);
    } catch (...) {
        Runs.reset();
        throw;
    }
    Runs.reset();
    // The output got its trailer; the run still failed.
    if (!inputFailure_.empty())
        throw FFmpegException(inputFailure_);
    SetFinished(!StopRequested());
}

void TCustomFFmpeg::StartClock(TTranscodeRun& run) {
    run.TimerStart = av_gettime_relative();
    run.LastReportTime = run.TimerStart;
    run.CurrentFile = 0;
    run.NoPacket.fill(false);
    run.NoPacketCount = 0;
}

void TCustomFFmpeg::RunLoop(TTranscodeRun& run, TPacketSource& source) {
    using TKind = TReadItem::TKind;
    while (!CheckStopAndPause()) {
        TReadItem item = source.Next();
        switch (item.Kind) {
        case TKind::Idle:
            break;
        case TKind::Finished:
            return;
        case TKind::Failure:
            inputFailure_ = item.Text;
            return;
        case TKind::Error:
            std::rethrow_exception(item.Error);
        case TKind::End:
            if (!GoOnAfterEnd(run, item.FileIndex))
                return;
            break;
        case TKind::Past:
            run.InputStreams[item.InputIndex].PastRecordingTime = true;
            break;
        case TKind::Packet:
            DeliverInputPacket(run, item.FileIndex, run.InputStreams[item.InputIndex], item.InputIndex,
                               item.Packet.get());
            break;
        case TKind::Decoded:
            DeliverDecodedItem(run, item);
            break;
        }
    }
}

bool TCustomFFmpeg::GoOnAfterEnd(TTranscodeRun& run, int fileIndex) {
    run.InputFileStates[fileIndex].EofReached = true;
    if (!joined_)
        return !Opt.Shortest;
    bool endLoop = false;
    SwitchJoinSegment(run, fileIndex, endLoop);
    return !endLoop;
}

int TCustomFFmpeg::ChooseInputFile(TTranscodeRun& run) {
    if (joined_) {
        const size_t first = static_cast<size_t>(run.CurrentFile) * run.StreamsPerFile;
        for (size_t i = first; i < first + run.StreamsPerFile && i < run.OutputStreams.size(); ++i) {
            const TOutputStreamState& ost = run.OutputStreams[i];
            const int media = MediaIndex(ost);
            if (media >= 0 && ost.FrameNumber >= Opt.MaxFrames[media])
                return kNoFile;
        }
        return run.CurrentFile;
    }
    int chosen = kNoFile;
    double smallestOutput = 1e10;
    int64_t smallestInput = INT64_MAX;
    for (const TOutputStreamState& ost : run.OutputStreams) {
        const TInputStream& ist = run.InputStreams[ost.SourceIndex];
        const int file = ist.FileIndex;
        if (ist.PastRecordingTime || run.NoPacket[file])
            continue;
        if (!run.InputFileStates[file].EofReached) {
            if (Opt.InputSync ? ist.Pts < smallestInput : MuxSeconds(ost) < smallestOutput) {
                smallestInput = ist.Pts;
                smallestOutput = MuxSeconds(ost);
                chosen = file;
            }
        }
        const int media = MediaIndex(ost);
        if (media >= 0 && ost.FrameNumber >= Opt.MaxFrames[media])
            return kNoFile;
    }
    return chosen;
}

// Decided on the decoding time where there is one: in decoding order it only grows, and a picture
// shown before the end is always decoded before it, while a later picture decoded early (a B-frame
// stream) would stop the stream short of pictures it still needs. What is decoded past the end is
// left out frame by frame (PastRecordingEnd).
bool TCustomFFmpeg::BeyondRecordingTime(const TInputStream& ist, const AVPacket* packet) const {
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    return Opt.RecordingTime != kUnlimitedTime && time != AV_NOPTS_VALUE &&
           av_compare_ts(time, ist.Stream->time_base, Opt.RecordingTime + Opt.StartTime, kMicrosecondBase) >=
               0;
}

void TCustomFFmpeg::DeliverInputPacket(TTranscodeRun& run, int fileIndex, TInputStream& ist, int inputIndex,
                                       const AVPacket* packet) {
    if (OutputPacket(run, ist, inputIndex, packet) < 0) {
        ReportDecodingFailure(ist);
        return;
    }
    ReportProgressWhenDue(run, fileIndex);
}

// What OutputPacket and ReceiveDecoded do with a packet, with the clock the reading thread computed.
void TCustomFFmpeg::DeliverDecodedItem(TTranscodeRun& run, TReadItem& item) {
    TInputStream& ist = run.InputStreams[item.InputIndex];
    if (ist.NextPts == AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts;
    if (item.PacketDts != AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts = item.PacketDts;
    for (TDecodedData& data : item.Decoded) {
        ist.Pts = data.Pts;
        ist.NextPts = data.NextPts;
        if (ist.Codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            ist.Quality = data.Quality;
            PreviewPictureCounter = data.Counter;
        }
        if (data.Frame)
            DeliverDecoded(run, ist, item.InputIndex, data.Frame.get());
        data.Frame.reset();
    }
    if (item.Result < 0)
        ReportDecodingFailure(ist);
    else
        ReportProgressWhenDue(run, item.FileIndex);
}

void TCustomFFmpeg::ReportDecodingFailure(const TInputStream& ist) {
    const std::string message =
        Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
               MediaTypeText(ist.Stream->codecpar->codec_type).c_str());
    if (Opt.ExitOnError)
        throw FFmpegException(message);
    if (Opt.Verbosity >= 0)
        Logger().Log(this, llVerbose, message);
}

void TCustomFFmpeg::ReportProgressWhenDue(TTranscodeRun& run, int fileIndex) {
    const int64_t now = av_gettime_relative();
    if (now - run.LastReportTime > ProgressInterval) {
        run.LastReportTime = now;
        ReportProgress(run, false, fileIndex);
    }
}

void TCustomFFmpeg::AdjustInputTimestamps(int fileIndex, const TInputStream& ist, AVPacket* packet) {
    const AVRational timeBase = ist.Stream->time_base;
    const int64_t offset = av_rescale_q(InputTsOffset[fileIndex], kMicrosecondBase, timeBase);
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += offset;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += offset;
    const double scale = ist.StreamIndex < kMaxStreams ? InputTsScale[fileIndex][ist.StreamIndex] : 0.0;
    if (scale != 0.0) {
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts = llround(packet->dts * scale);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts = llround(packet->pts * scale);
    }
}

// Formats with discontinuous timestamps (transport streams) may jump; the jump is taken out of the
// file's offset so the output stays continuous.
void TCustomFFmpeg::CorrectDiscontinuity(int fileIndex, const TInputStream& ist, AVPacket* packet) {
    const AVInputFormat* format = InputFiles[fileIndex]->Context->iformat;
    if (packet->dts == AV_NOPTS_VALUE || ist.NextPts == AV_NOPTS_VALUE ||
        !(format->flags & AVFMT_TS_DISCONT) || Opt.CopyTs)
        return;
    const AVRational timeBase = ist.Stream->time_base;
    const int64_t packetDts = av_rescale_q(packet->dts, timeBase, kMicrosecondBase);
    const int64_t delta = packetDts - ist.NextPts;
    if (std::llabs(delta) <= static_cast<int64_t>(Opt.DtsDeltaThreshold * 1000000) &&
        packetDts + 1 >= ist.Pts)
        return;
    InputTsOffset[fileIndex] -= delta;
    if (Opt.Verbosity >= 3)
        Logger().LogFmt(this, llVerbose, "timestamp discontinuity %lld, new offset= %lld",
                        static_cast<long long>(delta), static_cast<long long>(InputTsOffset[fileIndex]));
    const int64_t shift = av_rescale_q(delta, kMicrosecondBase, timeBase);
    packet->dts -= shift;
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= shift;
}

// Join mode: the end of input file f ends its segment; the next input continues the same outputs
// where the segment ended. The encoders keep running across segments, so the output stays one
// continuous stream.
void TCustomFFmpeg::SwitchJoinSegment(TTranscodeRun& run, int fileIndex, bool& endLoop) {
    for (size_t i = 0; i < run.InputStreams.size(); ++i) {
        TInputStream& ist = run.InputStreams[i];
        if (ist.FileIndex != fileIndex || !ist.DecodingNeeded)
            continue;
        DrainDecoder(run, ist, static_cast<int>(i));
        avcodec_flush_buffers(ist.Codec);
        ist.Flushed = true;
    }
    const size_t segmentSize = static_cast<size_t>(run.StreamsPerFile);
    const size_t first = static_cast<size_t>(fileIndex) * segmentSize;
    const bool last = fileIndex + 1 >= inputFileCount_;
    double end = 0;
    for (size_t i = first; i < first + segmentSize && i < run.OutputStreams.size(); ++i) {
        TOutputStreamState& ost = run.OutputStreams[i];
        if (!last)
            end = std::max({end, MuxSeconds(ost), FedSeconds(ost)});
        ost.Reporting = false;
    }
    // The next segment continues this one's encoders: counters, mux position, FIFO, scaler.
    for (size_t i = first; i < first + segmentSize && i + segmentSize < run.OutputStreams.size(); ++i)
        HandOverStreamState(run.OutputStreams[i], run.OutputStreams[i + segmentSize]);
    if (last) {
        endLoop = true;
        return;
    }
    InputTsOffset[fileIndex + 1] += llround(end * 1000000);
    run.CurrentFile = fileIndex + 1;
}

TReadingSide TCustomFFmpeg::ReadingSide(TTranscodeRun& run) {
    TReadingSide side{Opt, inputWatch_};
    for (int f = 0; f < inputFileCount_; ++f)
        side.Inputs.push_back(InputFiles[f].get());
    side.Joined = joined_;
    side.StopRequested = [this] {
        return StopRequested();
    };
    side.ChooseInput = [this, &run] {
        return ChooseInputFile(run);
    };
    side.OutputFull = [this] {
        AVIOContext* output = OutputFiles[0]->Context->pb;
        return Opt.LimitFileSize != 0 && output && avio_tell(output) > Opt.LimitFileSize;
    };
    side.AdjustTimestamps = [this](int fileIndex, const TInputStream& ist, AVPacket* packet) {
        AdjustInputTimestamps(fileIndex, ist, packet);
    };
    side.CorrectDiscontinuity = [this](int fileIndex, const TInputStream& ist, AVPacket* packet) {
        CorrectDiscontinuity(fileIndex, ist, packet);
    };
    side.BeyondRecordingTime = [this](const TInputStream& ist, const AVPacket* packet) {
        return BeyondRecordingTime(ist, packet);
    };
    side.PreProcessPicture = [this](int64_t pts, AVFrame* picture) {
        PreProcessPicture(pts, picture);
        return PictureCounter;
    };
    side.EmulateRate = [this](const TInputStream& ist, int64_t pts) {
        EmulateRate(ist, pts);
    };
    return side;
}

bool TCustomFFmpeg::CanPipeline(const TTranscodeRun& run) const {
    if (!Opt.Pipeline || (inputFileCount_ != 1 && !joined_) || Opt.LimitFileSize != 0)
        return false;
    if (std::any_of(Opt.MaxFrames.begin(), Opt.MaxFrames.end(), [](int32_t n) { return n != INT32_MAX; }))
        return false;
    for (int f = 0; f < inputFileCount_; ++f)
        if ((InputFiles[f]->Context->iformat->flags & AVFMT_TS_DISCONT) && !Opt.CopyTs)
            return false;
    // A decoded stream that is also copied: its copies read the clock the decoder moves.
    for (const TOutputStreamState& ost : run.OutputStreams)
        if (!ost.EncodingNeeded && run.InputStreams[ost.SourceIndex].DecodingNeeded)
            return false;
    return true;
}

void TCustomFFmpeg::FinishRun(TTranscodeRun& run) {
    for (size_t i = 0; i < run.InputStreams.size(); ++i) {
        TInputStream& ist = run.InputStreams[i];
        if (ist.DecodingNeeded && !ist.Flushed)
            DrainDecoder(run, ist, static_cast<int>(i));
    }
    for (size_t i = 0; i < run.OutputStreams.size(); ++i) {
        if (!joined_ || static_cast<int>(i) < run.StreamsPerFile)
            DrainEncoder(run, run.OutputStreams[i]);
    }
    for (int f = 0; f < outputFileCount_ && !(joined_ && f > 0); ++f) {
        const int ret = av_write_trailer(OutputFiles[f]->Context);
        if (ret < 0)
            throw FFmpegException(Format("Could not write trailer for output file #%d", f) + ": " +
                                  LibraryErrorText(ret));
    }
    ReportProgress(run, true, -1);

    std::lock_guard lock(CodecLock());
    for (TOutputStreamState& ost : run.OutputStreams) {
        ost.LogFile.reset();
        if (!ost.EncodingNeeded)
            continue;
        av_freep(&ost.Codec->stats_in);
        std::erase(OpenedEncoders, ost.Codec);
    }
    for (TInputStream& ist : run.InputStreams) {
        if (ist.DecodingNeeded)
            std::erase(OpenedDecoders, ist.Codec);
    }
}

} // namespace tarnel
