// The progress report of a run: one status line (frames, speed, quality, size, time, bit rate)
// handed to ProgressCallback or the log, and the statistics line at the end of the run.
#include "base/FFUtils.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"

#include <cmath>

extern "C" {
#include <libavutil/time.h>
}

namespace tarnel {

namespace {

// The start value of the search for the earliest stream time; it is larger than any real time, so
// if no stream has a positive mux time it stays as it is and is then replaced by 0.
constexpr double kNoTime = 1e10;
// Floor for the reported time, so the bit rate never divides by zero: a time of 0 becomes 0.01 s,
// and 10 kB written then shows as 10240 * 8 / 0.01 / 1000 = 8192 kbit/s.
constexpr double kShortestTime = 0.01; // s

// Bytes written so far: the size the I/O layer reports, or the write position when avio_size gives
// a negative value. It is 0 when there is no output, no context or no I/O context.
int64_t OutputSize(const TOutputFile* output) {
    if (!output || !output->Context || !output->Context->pb)
        return 0;
    AVIOContext* pb = output->Context->pb;
    const int64_t size = avio_size(pb);
    return size >= 0 ? size : avio_tell(pb);
}

// Streams that are not encoded report -1, which the status line prints as q=-1.0.
float ReportedQuality(const TOutputStreamState& ost) {
    return ost.EncodingNeeded ? ost.Quality : -1.0f;
}

// PSNR in dB of an error already divided by the squared peak per sample; for example, 0.0001 gives
// 40 dB.
double Psnr(double normalizedError) {
    return -10.0 * std::log10(normalizedError);
}

// "PSNR=Y:.. U:.. V:.. *:.. " from the last picture's errors, or over all pictures at the end.
std::string PsnrText(const TOutputStreamState& ost, bool final, int frames) {
    const AVCodecContext* codec = ost.Codec;
    std::string text = "PSNR=";
    double errorSum = 0;
    double scaleSum = 0;
    // Y, U and V in turn; each chroma plane counts as a quarter of the luma samples. For example,
    // 640x480 gives a Y scale of 307200 * 65025 and U and V scales of a quarter of that.
    for (int plane = 0; plane < 3; ++plane) {
        // The final line uses the encoder's accumulated error, with the scale multiplied by the
        // frame count; other lines use the last picture's errors kept in PsnrError.
        double error =
            final ? static_cast<double>(codec->error[plane]) : static_cast<double>(ost.PsnrError[plane]);
        double scale = static_cast<double>(codec->width) * codec->height * 255.0 * 255.0;
        if (final)
            scale *= frames;
        if (plane > 0)
            scale /= 4;
        errorSum += error;
        scaleSum += scale;
        text += Format("%c:%2.2f ", "YUV"[plane], Psnr(error / scale));
    }
    // The combined value divides the summed errors by the summed scales, so each plane weighs by
    // its size rather than equally.
    return text + Format("*:%2.2f ", Psnr(errorSum / scaleSum));
}

} // namespace

// Only the first video stream marked for reporting gives frames, fps, quality, histogram and PSNR;
// later reporting video streams add only their q. The time is the smallest positive mux time over
// all streams, and the size is that of the first output file.
void TCustomFFmpeg::ReportProgress(TTranscodeRun& run, bool final, int fileIndex) {
    const int64_t totalSize = outputFileCount_ > 0 ? OutputSize(OutputFiles[0].get()) : 0;
    std::string text;
    double time = kNoTime;
    float quality = -1;
    int32_t fps = -1;
    int32_t frames = -1;
    bool mainPartDone = false;

    for (const TOutputStreamState& ost : run.OutputStreams) {
        if (ost.IsVideo() && ost.Reporting) {
            const float q = ReportedQuality(ost);
            if (mainPartDone) {
                text += Format("q=%2.1f ", q);
            } else {
                mainPartDone = true;
                frames = ost.FrameNumber;
                // Until that stream has a frame, the whole report is dropped, the final one
                // included.
                if (frames < 1)
                    return;
                const double elapsed = static_cast<double>(av_gettime_relative() - run.TimerStart) / 1e6;
                // fps is 0 during the first second; after that it is rounded, so 250 frames in 10
                // s gives 25.
                fps = elapsed > 1 ? static_cast<int32_t>(std::lround(frames / elapsed)) : 0;
                quality = q;
                text += Format("frame=%5d fps=%3d q=%3.1f ", frames, fps, quality);
                // The "L" marks the last status line.
                if (final)
                    text += "L";
                // The current quality's bucket is counted, then 32 buckets are printed as hex
                // digits of round(log2(count + 1)); for example, a count of 15 prints "4".
                if (Opt.QpHistogram) {
                    const long qp = std::lround(quality);
                    if (qp >= 0 && qp < static_cast<long>(QpHistogramCounts.size()))
                        ++QpHistogramCounts[qp];
                    for (int j = 0; j < 32; ++j)
                        text += Format("%X",
                                       static_cast<int>(std::lround(std::log2(QpHistogramCounts[j] + 1.0))));
                }
                if (ost.Codec->flags & AV_CODEC_FLAG_PSNR)
                    text += PsnrText(ost, final, frames);
            }
        }
        if (ost.Stream && ost.MuxTime != AV_NOPTS_VALUE) {
            // The mux time is in stream ticks: 450000 in a 1/90000 base is 5 s.
            const double streamTime = static_cast<double>(ost.MuxTime) * av_q2d(ost.Stream->time_base);
            if (streamTime > 0 && streamTime < time)
                time = streamTime;
        }
    }
    // Nothing written yet: the output is at its start, not at the far end of time.
    if (time == kNoTime)
        time = 0;
    if (time < kShortestTime)
        time = kShortestTime;

    // The size, time and bit rate part is built only when a callback is set, verbosity is above 0,
    // or this is the final report.
    if (ProgressCallback || Opt.Verbosity > 0 || final) {
        const double bitRate = static_cast<double>(totalSize) * 8 / time / 1000;
        text += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", static_cast<double>(totalSize) / 1024,
                       time, bitRate);
        if (Opt.FramesDuplicated || Opt.FramesDropped) {
            text += Format(" dup=%d drop=%d", Opt.FramesDuplicated, Opt.FramesDropped);
            // With a callback, a line that shows new duplicates or drops is logged once, and then
            // the pending flag is cleared.
            if (Opt.DupDropPending && Opt.Verbosity >= 0 && ProgressCallback) {
                Opt.DupDropPending = false;
                Logger().Log(this, llVerbose, text);
            }
        }
        // The callback gets the time in µs, taken from the floored seconds.
        if (ProgressCallback)
            ProgressCallback(*this, fileIndex, totalDuration_, static_cast<int64_t>(time * 1e6), totalSize,
                             static_cast<float>(bitRate), quality, fps, frames);
        else if (Opt.Verbosity >= 0)
            Logger().Log(this, llVerbose, text);
    }

    if (final && Opt.Verbosity >= 0) {
        // raw is the payload that was written; overhead is the container's share on top of it. For
        // example, 1,050,000 bytes in total against 1,000,000 raw gives 5 %.
        const int64_t raw = Opt.VideoSize + Opt.AudioSize + Opt.ExtraSize;
        // Nothing written: there is no overhead to speak of.
        const double overhead =
            raw > 0 ? static_cast<double>(totalSize - raw) * 100 / static_cast<double>(raw) : 0;
        Logger().LogFmt(this, llVerbose,
                        "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                        static_cast<double>(Opt.VideoSize) / 1024, static_cast<double>(Opt.AudioSize) / 1024,
                        static_cast<double>(Opt.ExtraSize) / 1024, overhead);
    }
}

} // namespace tarnel
