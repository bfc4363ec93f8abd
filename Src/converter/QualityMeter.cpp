/*
 * Computes PSNR and SSIM of a converted output against its source by decoding both files and
 * feeding their pictures into one filter graph. TVideoReader demuxes and decodes one file and
 * gives every picture a time in µs from the file's start. MeasureQuality reads the source from the
 * trim's start and keeps its pictures up to the trim's end. TComparison builds the graph: the
 * source goes through the engine's turn, crop, scale and filters, is brought to the output's size
 * and pixel format, and is then measured against the output by psnr and ssim. The main loop feeds
 * whichever input is behind in rebased time, sums each measured picture's MSE and SSIM, and
 * Summarise turns the sums into the report's figures.
 */
#include "converter/QualityMeter.h"

#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FilterGraph.h"
#include "base/InputWatch.h"
#include "base/LibHandles.h"
#include "base/PictureRotation.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace tarnel {

namespace {

// The first video stream that is not a cover picture, -1 when there is none.
int VideoStreamIndex(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

// One file's video, decoded picture by picture.
class TVideoReader {
public:
    TVideoReader(const std::string& path, double timeoutSeconds)
        : path_(path) {
        // The timeout is set before the open, so opening the file is already watched; the same
        // watch then limits every packet read in Next.
        watch_.SetTimeout(timeoutSeconds);
        format_ = OpenWatchedInput(path, watch_);
        // The index is -1 when the file has no video, so Stream() and OpenDecoder need HasVideo()
        // to be true first.
        index_ = VideoStreamIndex(format_.get());
    }

    bool HasVideo() const { return index_ >= 0; }
    AVStream* Stream() const { return format_->streams[index_]; }
    // The file's own start time (µs), which positions are counted from.
    int64_t StartTime() const { return format_->start_time == AV_NOPTS_VALUE ? 0 : format_->start_time; }
    // The duration is 0 when the container gives none, and MeasureQuality then reports its
    // progress as 0.
    int64_t DurationUs() const { return format_->duration == AV_NOPTS_VALUE ? 0 : format_->duration; }

    void OpenDecoder() {
        const AVCodecParameters* parameters = Stream()->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder)
            throw FFmpegException(path_ + ": no decoder for " + CodecText(parameters, false));
        codec_.reset(avcodec_alloc_context3(decoder));
        packet_ = MakePacket();
        if (!codec_ || !packet_)
            throw FFmpegException(path_ + ": " + LibraryErrorText(AVERROR(ENOMEM)));
        int ret = avcodec_parameters_to_context(codec_.get(), parameters);
        if (ret >= 0) {
            // A thread count of 0 lets the library choose how many decoding threads to use.
            codec_->thread_count = 0;
            // The decoder's timestamps are then in the stream's time base, which Next rescales to
            // µs.
            codec_->pkt_timebase = Stream()->time_base;
            ret = avcodec_open2(codec_.get(), decoder, nullptr);
        }
        if (ret < 0)
            throw FFmpegException(ErrorText(path_, ret));
    }

    // Positions the file at or before `us` (µs from the file's start); a failed seek only means
    // more pictures to drop.
    void SeekBefore(int64_t us) {
        // At 0 or below no seek is made and the file is read from its start. With stream -1,
        // av_seek_frame takes AV_TIME_BASE units counted from the container's zero, hence the
        // added start time. AVSEEK_FLAG_BACKWARD lands at or before that point, so the caller
        // still drops pictures before `us`.
        if (us > 0)
            av_seek_frame(format_.get(), -1, us + StartTime(), AVSEEK_FLAG_BACKWARD);
    }

    // The next picture with its time (µs from the file's start) in `us`; false at the end.
    bool Next(AVFrame* frame, int64_t& us) {
        for (;;) {
            // A picture the decoder already holds is taken before any new packet is read, so
            // buffered pictures come out first.
            int ret = avcodec_receive_frame(codec_.get(), frame);
            if (ret >= 0) {
                int64_t pts = frame->best_effort_timestamp;
                // A picture without a timestamp gets the previous picture's time plus that
                // picture's packet duration, at least 1, so times keep rising.
                if (pts == AV_NOPTS_VALUE)
                    pts = nextPts_;
                frame->pts = pts;
                nextPts_ = pts + std::max<int64_t>(frame->pkt_duration, 1);
                // Example: with a time base of 1/90000, a pts of 180000 and a file start of
                // 1000000 µs, the result is 2000000 − 1000000 = 1000000 µs.
                us = av_rescale_q(pts, Stream()->time_base, kMicrosecondBase) - StartTime();
                return true;
            }
            if (ret == AVERROR_EOF)
                return false;
            if (ret != AVERROR(EAGAIN))
                throw FFmpegException(path_ + ": decoding error: " + LibraryErrorText(ret));
            // On EAGAIN the decoder wants input, so one packet is read and the loop asks for a
            // picture again.
            ret = ReadWatchedPacket(format_.get(), packet_.get(), watch_, path_);
            if (ret == AVERROR_EOF) {
                // At the end of the file a null packet switches the decoder to draining, so the
                // pictures it still holds come out before AVERROR_EOF.
                ret = avcodec_send_packet(codec_.get(), nullptr);
            } else if (ret < 0) {
                throw FFmpegException(path_ + ": read error: " + LibraryErrorText(ret));
            } else if (packet_->stream_index != index_) {
                av_packet_unref(packet_.get());
                continue;
            } else {
                ret = avcodec_send_packet(codec_.get(), packet_.get());
                av_packet_unref(packet_.get());
            }
            // AVERROR_EOF from sending is not an error here: the decoder is already draining, and
            // the next receive ends the loop.
            if (ret < 0 && ret != AVERROR_EOF)
                throw FFmpegException(path_ + ": decoding error: " + LibraryErrorText(ret));
        }
    }

private:
    std::string path_;
    TInputWatch watch_;
    InputContextPtr format_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    int index_ = -1;
    int64_t nextPts_ = 0;
};

// A buffer source's option text for the pictures of `stream`, like `frame`.
std::string SourceArgs(const AVFrame* frame, const AVStream* stream) {
    AVRational aspect = frame->sample_aspect_ratio;
    // An unset or negative pixel aspect is passed as 0/1 instead of the frame's own value.
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = AVRational{0, 1};
    std::string args =
        Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
               frame->format, stream->time_base.num, stream->time_base.den, aspect.num, aspect.den);
    const AVRational rate = stream->avg_frame_rate;
    // The frame rate is added only when both of its parts are positive.
    if (rate.num > 0 && rate.den > 0)
        args += Format(":frame_rate=%d/%d", rate.num, rate.den);
    return args;
}

// The engine's steps before the conversion's filter text: upright, the filters on the whole
// picture, crop, scale.
std::string EngineChain(const TQualityJob& job, const AVFrame* first, const AVStream* stream) {
    std::string chain;
    auto add = [&chain](const std::string& filter) {
        if (!chain.empty())
            chain += ',';
        chain += filter;
    };
    // The width and height follow the picture through the steps, so the crop and scale tests see
    // the size at their own step.
    int width = first->width;
    int height = first->height;
    const int turn = job.AutoRotate ? UprightTurn(stream) : 0;
    if (turn != 0) {
        add(TurnFilters(turn));
        // A quarter turn swaps the sides, so the crop works in pixels of the upright picture.
        // Example: 1920x1080 turned a quarter becomes 1080x1920, and a crop of 40 left and 40
        // right leaves 1000x1920.
        if (TurnSwapsSides(turn))
            std::swap(width, height);
    }
    if (!job.SourceFilters.empty())
        add(job.SourceFilters);
    if (job.CropTop || job.CropBottom || job.CropLeft || job.CropRight) {
        width -= job.CropLeft + job.CropRight;
        height -= job.CropTop + job.CropBottom;
        // A crop as wide or as tall as the picture leaves nothing to compare, so the measurement
        // stops here and not inside the filters.
        if (width <= 0 || height <= 0)
            throw FFmpegException("Cannot compare pictures: the crop leaves no picture");
        add(Format("crop=x=%d:y=%d:w=%d:h=%d", job.CropLeft, job.CropTop, width, height));
    }
    // A scale is added only when a target size is set and it differs from the cropped size; for
    // example, 1000x1920 with Width 1000 and Height 1920 adds nothing.
    if (job.Width > 0 && job.Height > 0 && (job.Width != width || job.Height != height))
        add(Format("scale=w=%d:h=%d", job.Width, job.Height));
    // With no step at all the chain is "null", the libraries' pass-through filter, so this step is
    // never empty text.
    return chain.empty() ? "null" : chain;
}

// Reads a number the filters stored in the picture's metadata. `found` tells an absent key apart
// from a stored 0, and the result is 0.0 when the key is absent.
double MetadataNumber(const AVFrame* frame, const char* key, bool& found) {
    const AVDictionaryEntry* entry = av_dict_get(frame->metadata, key, nullptr, 0);
    found = entry != nullptr;
    return entry ? std::strtod(entry->value, nullptr) : 0.0;
}

// Owns the filter graph that pairs output pictures with source pictures, plus the running sums of
// their measured MSE and SSIM. The constructor needs the first picture of each side to describe
// that side's buffer source.
class TComparison {
public:
    TComparison(const TQualityJob& job, TVideoReader& output, const AVFrame* firstOutput,
                TVideoReader& source, const AVFrame* firstSource) {
        const char* pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(firstOutput->format));
        if (!pixelFormat)
            throw FFmpegException("Cannot compare pictures: the output's pixel format is unknown");
        TFilterGraph::TEnds ends;
        // The main input is the source and the side input is the output; each is described by its
        // own first picture and its stream's time base.
        ends.SourceArgs = SourceArgs(firstSource, source.Stream());
        ends.SideSourceArgs = SourceArgs(firstOutput, output.Stream());
        // The conversion's filter text, then its tone mapping, joined by a comma when both are
        // set, form the second step.
        std::string filters = job.VideoFilters;
        if (!job.ToneMapFilters.empty())
            filters += (filters.empty() ? "" : ",") + job.ToneMapFilters;
        // The output is the filters' main input: each of its pictures is compared with the source
        // picture current at its time, whatever the two frame rates. Both sides count time in the
        // same unit, which the filters' pairing by time needs.
        const std::string compare =
            Format("[side]setpts=PTS-STARTPTS,settb=AVTB[main];"
                   "[in]scale=w=%d:h=%d,format=pix_fmts=%s,setpts=PTS-STARTPTS,settb=AVTB,split[ref1][ref2];"
                   "[main][ref1]psnr[measured];[measured][ref2]ssim[out]",
                   firstOutput->width, firstOutput->height, pixelFormat);
        // The steps come in order: the engine's own, the conversion's filters, then the
        // comparison. The source is scaled to the output's size and pixel format so both sides
        // match. split gives psnr and ssim each their own copy, and because ssim takes psnr's
        // result, each final picture carries both measurements.
        const std::vector<std::string> chain{EngineChain(job, firstSource, source.Stream()),
                                             filters.empty() ? std::string("null") : filters, compare};
        if (const int ret = graph_.Open(ends, chain); ret < 0) {
            static const char* const parts[] = {"crop and scale", "the conversion's filters", "comparison"};
            // A non-negative value indexes both `chain` and `parts`, naming the step to blame.
            const int failed = graph_.FailedText();
            if (failed >= 0)
                throw FFmpegException(std::string("Cannot compare pictures: ") + parts[failed] + " \"" +
                                      chain[failed] + "\": " + LibraryErrorText(ret));
            throw FFmpegException("Cannot compare pictures: " + LibraryErrorText(ret));
        }
        const AVPixFmtDescriptor* descriptor =
            av_pix_fmt_desc_get(static_cast<AVPixelFormat>(firstOutput->format));
        // This is the largest sample value of the first component: 8 bits give 255 and 10 bits
        // give 1023. An unknown format keeps 255.
        maxValue_ = descriptor ? (1 << descriptor->comp[0].depth) - 1 : 255;
    }

    void AddOutput(AVFrame* frame) { Check(graph_.PushSide(frame), frame); }
    void AddSource(AVFrame* frame) { Check(graph_.Push(frame), frame); }

    // Reads the measured pictures the filters have ready; true once the filters have finished.
    bool Collect(TQualityReport& report) {
        for (;;) {
            // EAGAIN means the filters need more input before the next measured picture;
            // AVERROR_EOF means both inputs have ended and everything has been pulled.
            const int ret = graph_.Pull(result_.get());
            if (ret == AVERROR(EAGAIN))
                return false;
            if (ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                throw FFmpegException("Error while comparing pictures: " + LibraryErrorText(ret));
            bool hasMse = false;
            bool hasSsim = false;
            const double mse = MetadataNumber(result_.get(), "lavfi.psnr.mse_avg", hasMse);
            const double ssim = MetadataNumber(result_.get(), "lavfi.ssim.All", hasSsim);
            // The values are read before the unref, which releases the picture's metadata.
            av_frame_unref(result_.get());
            // A picture is counted only when it carries both values; otherwise it leaves the sums
            // unchanged.
            if (!hasMse || !hasSsim)
                continue;
            mseSum_ += mse;
            ssimSum_ += ssim;
            ++report.ComparedPictures;
        }
    }

    void Summarise(TQualityReport& report) const {
        if (report.ComparedPictures == 0)
            return;
        // PSNR comes from the mean MSE over all pictures, not from the mean of per-picture PSNRs.
        // Example: with maxValue 255 and a mean MSE of 6.5025, 10·log10(65025 / 6.5025) = 40 dB. A
        // mean MSE of 0 gives +infinity.
        const double mse = mseSum_ / report.ComparedPictures;
        report.Psnr = mse > 0 ? 10.0 * std::log10(double(maxValue_) * maxValue_ / mse)
                              : std::numeric_limits<double>::infinity();
        report.Ssim = ssimSum_ / report.ComparedPictures;
    }

private:
    static void Check(int ret, const AVFrame* frame) {
        // A null frame marks an input's end, and AVERROR_EOF for it is accepted; every other
        // negative result throws.
        if (ret < 0 && !(frame == nullptr && ret == AVERROR_EOF))
            throw FFmpegException("Error while comparing pictures: " + LibraryErrorText(ret));
    }

    TFilterGraph graph_;
    FramePtr result_ = MakeFrame();
    double mseSum_ = 0;
    double ssimSum_ = 0;
    int maxValue_ = 255;
};

// One input's next picture, not yet handed to the filters.
struct TPending {
    FramePtr frame = MakeFrame();
    int64_t us = 0;    // from the file's start
    int64_t first = 0; // the time of the first picture, which the filters rebase to 0
    // True while `frame` holds a picture not yet handed to the filters; false once its input has
    // ended.
    bool available = false;
};

} // namespace

// Only the source is sought and trimmed; the output is compared from its own first picture on.
TQualityReport MeasureQuality(const TQualityJob& job, const std::function<bool(double fraction)>& progress) {
    TQualityReport report;
    TVideoReader output(job.Output, job.TimeoutSeconds);
    TVideoReader source(job.Source, job.TimeoutSeconds);
    // When either file lacks a video stream, the report keeps HasVideo false and has no figures.
    if (!output.HasVideo() || !source.HasVideo())
        return report;
    report.HasVideo = true;
    output.OpenDecoder();
    source.OpenDecoder();
    source.SeekBefore(job.StartUs);
    // A negative DurationUs reads the source to its end. Example: StartUs 2000000 and DurationUs
    // 5000000 keep source pictures from 2 s up to, but not including, 7 s.
    const int64_t end =
        job.DurationUs < 0 ? std::numeric_limits<int64_t>::max() : job.StartUs + job.DurationUs;

    TPending out;
    TPending src;
    auto nextOutput = [&] {
        // A null frame is not read into here; the check after the first reads throws for it.
        out.available = out.frame && output.Next(out.frame.get(), out.us);
    };
    auto nextSource = [&] {
        src.available = false;
        while (src.frame && source.Next(src.frame.get(), src.us)) {
            // Reaching the trim's end counts as the source's end: available stays false and that
            // picture is not used.
            if (src.us >= end)
                return;
            if (src.us >= job.StartUs) {
                src.available = true;
                return;
            }
            // Pictures before the trim's start, whether left by a backward seek or by no seek at
            // all, are dropped.
            av_frame_unref(src.frame.get());
        }
    };
    nextOutput();
    nextSource();
    if (!out.frame || !src.frame)
        throw FFmpegException("Cannot compare pictures: " + LibraryErrorText(AVERROR(ENOMEM)));
    // If either side has no picture in range, the report has HasVideo set and nothing compared.
    if (!out.available || !src.available)
        return report;
    // Each side's first time is kept so the loop compares times from each side's own start, as the
    // filters' setpts=PTS-STARTPTS does.
    out.first = out.us;
    src.first = src.us;

    TComparison comparison(job, output, out.frame.get(), source, src.frame.get());
    const double outputLength = static_cast<double>(output.DurationUs());
    bool outputOpen = true;
    bool sourceOpen = true;
    // Each pass first drains the measured pictures; the loop ends when the filters finish or both
    // inputs are closed.
    while (!comparison.Collect(report) && (outputOpen || sourceOpen)) {
        // The input that is behind in (rebased) time goes next, so the filters hold few pictures.
        const bool takeSource = sourceOpen && (!outputOpen || src.us - src.first <= out.us - out.first);
        if (takeSource) {
            ++report.SourcePictures;
            comparison.AddSource(src.frame.get());
            nextSource();
            if (!src.available) {
                comparison.AddSource(nullptr);
                // sourceOpen also keeps the source's end from being pushed a second time further
                // down.
                sourceOpen = false;
            }
            continue;
        }
        ++report.OutputPictures;
        // The output's rebased time over its duration gives the progress fraction, capped at 1.
        // Example: 3 s into a 12 s output gives 0.25.
        const double done = static_cast<double>(out.us - out.first);
        comparison.AddOutput(out.frame.get());
        if (progress && !progress(outputLength > 0 ? std::min(1.0, done / outputLength) : 0.0)) {
            // The break still leads to Summarise, so the figures cover what was collected up to
            // here.
            report.Stopped = true;
            break;
        }
        nextOutput();
        if (!out.available) {
            // Source pictures after the output's last one have nothing to be compared with.
            comparison.AddOutput(nullptr);
            outputOpen = false;
            // The source's end is pushed here only if it was not already pushed after its own last
            // picture.
            if (sourceOpen)
                comparison.AddSource(nullptr);
            sourceOpen = false;
        }
    }
    comparison.Summarise(report);
    // Equal counts mean the pictures were paired one to one; different counts are reported as
    // pairing by time.
    report.ByTimestamp = report.SourcePictures != report.OutputPictures;
    return report;
}

std::string QualityText(const TQualityReport& report) {
    // A stopped or empty measurement gives no text, and an infinite PSNR (a mean MSE of 0) is
    // written as ∞ with "identical".
    if (!report.HasVideo || report.Stopped || report.ComparedPictures == 0)
        return {};
    std::string text = std::isinf(report.Psnr) ? Format("PSNR \u221e (identical), SSIM %.3f", report.Ssim)
                                               : Format("PSNR %.1f dB, SSIM %.3f", report.Psnr, report.Ssim);
    if (report.ByTimestamp)
        text += Format(" (%d output and %d source pictures, paired by time)", report.OutputPictures,
                       report.SourcePictures);
    return text;
}

} // namespace tarnel
