#include "converter/PictureSurvey.h"

#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "base/FilterGraph.h"
#include "base/InputWatch.h"
#include "base/LibHandles.h"
#include "base/ToneMapping.h"
#include "probe/MainPicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

namespace tarnel {

namespace {

constexpr int kScanRuns = 3;         // runs of consecutive pictures given to idet
constexpr int kScanRunPictures = 30; // pictures in each run
// A part shorter than this may hold fewer key pictures than bar samples: a sample then decodes on
// from its key picture, up to kFurthestPictures in all.
constexpr int64_t kShortPartUs = 40000000;
constexpr int kFurthestPictures = 250;

int ScanThreads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// The source's main picture, opened for decoding; every other stream is left unread.
struct TPictures {
    std::unique_ptr<TLogSubject> Subject; // names the decoder's lines, its frame threads' too
    InputContextPtr Input;
    CodecContextPtr Decoder;
    AVStream* Stream = nullptr;
};

// A decoder for the picture stream on `threads` threads: frame threads speed up the runs of
// consecutive pictures, but hold back the single picture a bar sample needs after each seek.
void OpenDecoder(TPictures& pictures, const std::string& fileName, int threads) {
    const AVCodec* decoder = avcodec_find_decoder(pictures.Stream->codecpar->codec_id);
    CodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context)
        throw FFmpegException(ErrorText(fileName, AVERROR(ENOMEM)));
    avcodec_parameters_to_context(context.get(), pictures.Stream->codecpar);
    context->pkt_timebase = pictures.Stream->time_base;
    context->thread_count = threads;
    pictures.Subject = std::make_unique<TLogSubject>(fileName);
    context->opaque = pictures.Subject->Tag();
    if (const int ret = avcodec_open2(context.get(), decoder, nullptr); ret < 0)
        throw FFmpegException(ErrorText(fileName, ret));
    pictures.Decoder = std::move(context);
}

TPictures OpenPictures(const std::string& fileName, TInputWatch& watch) {
    TPictures pictures;
    pictures.Input = OpenWatchedInput(fileName, watch);
    AVFormatContext* input = pictures.Input.get();
    const int index = MainPictureStream(input);
    if (index < 0)
        return pictures;
    AVStream* stream = input->streams[index];
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return pictures; // a cover: one still picture, nothing to survey
    if (!avcodec_find_decoder(stream->codecpar->codec_id))
        return pictures;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    pictures.Stream = stream;
    OpenDecoder(pictures, fileName, 1);
    return pictures;
}

// Reads and decodes pictures from where the input stands.
class TPictureReader {
public:
    TPictureReader(TPictures& pictures, TInputWatch& watch, const std::string& source)
        : pictures_(pictures)
        , watch_(watch)
        , source_(source) {}

    // Goes to the key picture at or before `us` (from the part's time origin); false when the
    // input cannot seek.
    bool SeekTo(int64_t us) {
        const AVStream* stream = pictures_.Stream;
        int64_t target = av_rescale_q(us, kMicrosecondBase, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE)
            target += stream->start_time;
        if (av_seek_frame(pictures_.Input.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(pictures_.Decoder.get());
        av_packet_unref(packet_.get());
        pending_ = false;
        ended_ = false;
        return true;
    }

    // The next decoded picture into `frame`; false at the end of the input.
    bool Next(AVFrame* frame) {
        for (;;) {
            const int received = avcodec_receive_frame(pictures_.Decoder.get(), frame);
            if (received >= 0)
                return true;
            if (received == AVERROR_EOF || ended_)
                return false;
            if (!pending_ && !ReadPicturePacket()) {
                ended_ = true;
                avcodec_send_packet(pictures_.Decoder.get(), nullptr);
                continue;
            }
            avcodec_send_packet(pictures_.Decoder.get(), packet_.get()); // damaged ones are skipped
            av_packet_unref(packet_.get());
            pending_ = false;
        }
    }

    // The time of the next packet of the picture (after a seek, its key picture) without decoding
    // it, in µs from the part's time origin; none at the end of the input or without a time.
    std::optional<int64_t> PeekTime() {
        if (!pending_ && !ReadPicturePacket())
            return std::nullopt;
        pending_ = true;
        const int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        if (pts == AV_NOPTS_VALUE)
            return std::nullopt;
        const AVStream* stream = pictures_.Stream;
        return av_rescale_q(pts - (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0),
                            stream->time_base, kMicrosecondBase);
    }

    // A new decoder on `threads` threads, at the same place in the input.
    void Threads(int threads) { OpenDecoder(pictures_, source_, threads); }

    // Only key pictures are decoded while set: a bar sample needs one picture, not its group.
    void KeyPicturesOnly(bool only) {
        pictures_.Decoder->skip_frame = only ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
    }

    // Combing shows as well without the deblocking filter, which costs a good part of the decoding;
    // the edge of a black bar needs it.
    void Deblock(bool deblock) {
        pictures_.Decoder->skip_loop_filter = deblock ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

private:
    // The next packet of the picture stream into packet_; false at the end of the input.
    bool ReadPicturePacket() {
        for (;;) {
            if (ReadWatchedPacket(pictures_.Input.get(), packet_.get(), watch_, source_) < 0)
                return false;
            if (packet_->stream_index == pictures_.Stream->index)
                return true;
            av_packet_unref(packet_.get());
        }
    }

    TPictures& pictures_;
    TInputWatch& watch_;
    const std::string& source_;
    PacketPtr packet_ = MakePacket();
    bool pending_ = false; // packet_ is read but not yet given to the decoder
    bool ended_ = false;
};

// buffer → idet → buffersink; the counts of the last picture out are those of the whole run.
class TInterlaceDetector {
public:
    explicit TInterlaceDetector(const AVFrame* first) {
        TFilterGraph::TEnds ends;
        ends.SourceArgs = TFilterGraph::PictureSourceArgs(first, {1, 1000000});
        // The middle half of each row is enough to see combing, at half the work; every row stays.
        Check(graph_.Open(ends, "crop=w=max(2\\,iw/2):h=ih:x=(iw-ow)/2:y=0,idet"));
    }

    // A picture of the run (same size and format as the first); nullptr ends the run.
    void Add(AVFrame* frame, int64_t pts) {
        if (frame)
            frame->pts = pts;
        Check(graph_.Push(frame));
        FramePtr out = MakeFrame();
        while (graph_.Pull(out.get()) >= 0) {
            AVDictionary* copy = nullptr;
            av_dict_copy(&copy, out->metadata, 0);
            counts_.reset(copy);
            av_frame_unref(out.get());
        }
    }

    int Count(const char* key) const {
        const AVDictionaryEntry* entry = av_dict_get(counts_.get(), key, nullptr, 0);
        return entry ? std::atoi(entry->value) : 0;
    }

private:
    static void Check(int ret) {
        if (ret < 0)
            Fail(ret);
    }
    [[noreturn]] static void Fail(int ret) { throw FFmpegException("idet: " + LibraryErrorText(ret)); }

    TFilterGraph graph_;
    DictionaryPtr counts_;
};

// The peak of a stream's or a picture's side data, when it gives a plausible one.
std::optional<double> PeakOf(const AVContentLightMetadata* light, const AVMasteringDisplayMetadata* display) {
    const double nits = MetadataPeakNits(light, display);
    return nits > 0 ? std::optional<double>(nits) : std::nullopt;
}

TColourFacts ColourOf(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    TColourFacts colour;
    colour.Transfer = par->color_trc;
    colour.Primaries = par->color_primaries;
    colour.Matrix = par->color_space;
    colour.Range = par->color_range;
    size_t size = 0;
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size));
    const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size));
    if (const std::optional<double> peak = PeakOf(light, display)) {
        colour.PeakNits = *peak;
        colour.PeakFromMetadata = true;
    }
    return colour;
}

// What the first decoded picture adds: its own colour tags where the stream has none, and the
// peak where it carries the metadata in its side data (HEVC's SEI).
void AddColourOf(const AVFrame* frame, TColourFacts& colour) {
    if (colour.Transfer == AVCOL_TRC_UNSPECIFIED)
        colour.Transfer = frame->color_trc;
    if (colour.Primaries == AVCOL_PRI_UNSPECIFIED)
        colour.Primaries = frame->color_primaries;
    if (colour.Matrix == AVCOL_SPC_UNSPECIFIED)
        colour.Matrix = frame->colorspace;
    if (colour.Range == AVCOL_RANGE_UNSPECIFIED)
        colour.Range = frame->color_range;
    if (colour.PeakFromMetadata)
        return;
    const AVFrameSideData* light = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    const AVFrameSideData* display = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    if (const std::optional<double> peak =
            PeakOf(light ? reinterpret_cast<const AVContentLightMetadata*>(light->data) : nullptr,
                   display ? reinterpret_cast<const AVMasteringDisplayMetadata*>(display->data) : nullptr)) {
        colour.PeakNits = *peak;
        colour.PeakFromMetadata = true;
    }
}

double FrameRateOf(const AVStream* stream) {
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

// The pictures' times relative to the part's start, in µs.
int64_t PictureTime(const AVFrame* frame, const AVStream* stream) {
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    if (stream->start_time != AV_NOPTS_VALUE)
        pts -= stream->start_time;
    return av_rescale_q(pts, stream->time_base, kMicrosecondBase);
}

class TSurveyor {
public:
    TSurveyor(const TPictureSurveyJob& job, const TMeasureProgress& progress, TPictures& pictures,
              TInputWatch& watch)
        : progress_(progress)
        , pictures_(pictures)
        , reader_(pictures, watch, job.Source) {
        startUs_ = std::max<int64_t>(0, job.StartUs);
        int64_t length = job.DurationUs;
        const AVFormatContext* input = pictures.Input.get();
        if (length < 0 && input->duration > 0)
            length = input->duration - startUs_;
        lengthUs_ = std::max<int64_t>(0, length);
        steps_ = (job.Scan ? kScanRuns : 0) + (job.Bars ? kBarSamples : 0);
    }

    void Scan(TPictureSurvey& survey) {
        TScanFinding& scan = survey.Scan;
        scan.FrameRate = FrameRateOf(pictures_.Stream);
        reader_.Threads(ScanThreads());
        reader_.Deblock(false);
        FramePtr frame = MakeFrame();
        for (int run = 0; run < kScanRuns; ++run) {
            Step();
            if (!reader_.SeekTo(startUs_ + lengthUs_ * run / kScanRuns) && run > 0)
                break;
            std::unique_ptr<TInterlaceDetector> detector;
            int taken = 0;
            while (taken < kScanRunPictures && reader_.Next(frame.get())) {
                AddColourOf(frame.get(), survey.Colour);
                if (!detector) {
                    detector = std::make_unique<TInterlaceDetector>(frame.get());
                    survey.Width = frame->width;
                    survey.Height = frame->height;
                } else if (frame->width != survey.Width || frame->height != survey.Height) {
                    av_frame_unref(frame.get());
                    break; // the size changed: this run ends here
                }
                scan.Flagged += frame->interlaced_frame ? 1 : 0;
                scan.TopFirst = frame->interlaced_frame ? frame->top_field_first != 0 : scan.TopFirst;
                detector->Add(frame.get(), taken);
                ++taken;
                av_frame_unref(frame.get());
            }
            if (!detector)
                continue;
            detector->Add(nullptr, 0);
            scan.Pictures += taken;
            scan.Combed +=
                detector->Count("lavfi.idet.multiple.tff") + detector->Count("lavfi.idet.multiple.bff");
            scan.Whole += detector->Count("lavfi.idet.multiple.progressive");
            scan.SingleCombed +=
                detector->Count("lavfi.idet.single.tff") + detector->Count("lavfi.idet.single.bff");
            scan.SingleWhole += detector->Count("lavfi.idet.single.progressive");
            scan.Repeated +=
                detector->Count("lavfi.idet.repeated.top") + detector->Count("lavfi.idet.repeated.bottom");
            if (detector->Count("lavfi.idet.multiple.bff") > detector->Count("lavfi.idet.multiple.tff"))
                scan.TopFirst = false;
        }
        scan.Scan = ScanFromCounts(scan);
        reader_.Threads(1);
    }

    void Bars(TPictureSurvey& survey) {
        std::vector<std::optional<TPictureArea>> areas;
        std::vector<int64_t> seen;     // the times of the pictures sampled
        std::vector<int64_t> seenKeys; // the times of the key packets sought to
        FramePtr frame = MakeFrame();
        reader_.KeyPicturesOnly(true);
        for (int sample = 0; sample < kBarSamples; ++sample) {
            Step();
            // Spread from 2 % to 98 % of the part: titles and end credits are at its very ends.
            const int64_t at = startUs_ + lengthUs_ * (2 + 96 * sample / (kBarSamples - 1)) / 100;
            if (!reader_.SeekTo(at) && sample > 0)
                break;
            // A long part has a key picture every few samples at least: one seen already is
            // passed over before it is decoded.
            const std::optional<int64_t> key = reader_.PeekTime();
            if (key && lengthUs_ >= kShortPartUs &&
                std::find(seenKeys.begin(), seenKeys.end(), *key) != seenKeys.end())
                continue;
            if (key)
                seenKeys.push_back(*key);
            if (!reader_.Next(frame.get()))
                continue;
            int64_t time = PictureTime(frame.get(), pictures_.Stream);
            if (std::find(seen.begin(), seen.end(), time) != seen.end() && lengthUs_ < kShortPartUs)
                time = DecodeOnTowards(at, time, frame.get());
            const bool again = std::find(seen.begin(), seen.end(), time) != seen.end();
            if (!again &&
                (survey.Width == 0 || (frame->width == survey.Width && frame->height == survey.Height))) {
                seen.push_back(time);
                survey.Width = frame->width;
                survey.Height = frame->height;
                AddColourOf(frame.get(), survey.Colour);
                areas.push_back(PictureAreaOf(frame.get()));
            }
            av_frame_unref(frame.get());
        }
        reader_.KeyPicturesOnly(false);
        survey.Bars = BarsFromAreas(areas, survey.Width, survey.Height);
    }

private:
    // The key picture at `time` was sampled already (a short part has few key pictures): from it
    // again, every picture is decoded up to the sample's time `at`, as far as the budget of
    // kFurthestPictures for the whole survey allows; the time of the picture left in `frame`.
    int64_t DecodeOnTowards(int64_t at, int64_t time, AVFrame* frame) {
        if (!reader_.SeekTo(at))
            return time;
        reader_.KeyPicturesOnly(false);
        FramePtr next = MakeFrame();
        for (; forwardBudget_ > 0 && reader_.Next(next.get()); --forwardBudget_) {
            av_frame_unref(frame);
            av_frame_move_ref(frame, next.get());
            time = PictureTime(frame, pictures_.Stream);
            if (time >= at)
                break;
        }
        reader_.KeyPicturesOnly(true);
        return time;
    }

    void Step() {
        if (progress_ && !progress_(steps_ > 0 ? static_cast<double>(done_) / steps_ : 1.0))
            throw FFmpegException("stopped");
        ++done_;
    }

    const TMeasureProgress& progress_;
    TPictures& pictures_;
    TPictureReader reader_;
    int64_t startUs_ = 0;
    int64_t lengthUs_ = 0;
    int steps_ = 0;
    int done_ = 0;
    int forwardBudget_ = kFurthestPictures;
};

// 8-bit value of sample (x, y) of plane 0.
int LumaAt(const AVFrame* picture, int x, int y, int depth) {
    const uint8_t* row = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
    if (depth <= 8)
        return row[x];
    return reinterpret_cast<const uint16_t*>(row)[x] >> (depth - 8);
}

} // namespace

std::optional<TPictureArea> PictureAreaOf(const AVFrame* picture) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    if (!format || (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) ||
        picture->width <= 0 || picture->height <= 0)
        return std::nullopt;
    const int depth = format->comp[0].depth;
    const bool fullRange =
        picture->color_range == AVCOL_RANGE_JPEG || std::string(format->name).rfind("yuvj", 0) == 0;
    // Black and what still counts as black in a compressed bar: its noise stays well below this.
    const int black = fullRange ? 0 : 16;
    const int threshold = black + 10;
    const int width = picture->width, height = picture->height;

    std::array<int, 256> histogram{};
    std::vector<int> brightInRow(height, 0), brightInColumn(width, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int luma = std::min(255, LumaAt(picture, x, y, depth));
            ++histogram[luma];
            if (luma > threshold) {
                ++brightInRow[y];
                ++brightInColumn[x];
            }
        }
    }
    // Nearly one colour: 96 % of the picture lies within a narrow band of luma.
    const int64_t pixels = int64_t{width} * height;
    int64_t below = 0;
    int low = 0, high = 255;
    for (int v = 0; v < 256; ++v) {
        below += histogram[v];
        if (below <= pixels * 2 / 100)
            low = v;
        if (below >= pixels * 98 / 100) {
            high = v;
            break;
        }
    }
    if (high - low < 12)
        return std::nullopt;

    // A row or column shows picture when more than a few of its pixels are not black: single noisy
    // pixels in a bar do not count.
    const auto shows = [](int bright, int length) {
        return bright > std::max(2, length / 100);
    };
    TPictureArea area{0, 0, 0, 0};
    while (area.Top < height && !shows(brightInRow[area.Top], width))
        ++area.Top;
    if (area.Top == height)
        return std::nullopt;
    area.Bottom = height;
    while (area.Bottom > area.Top && !shows(brightInRow[area.Bottom - 1], width))
        --area.Bottom;
    while (area.Left < width && !shows(brightInColumn[area.Left], height))
        ++area.Left;
    area.Right = width;
    while (area.Right > area.Left && !shows(brightInColumn[area.Right - 1], height))
        --area.Right;
    return area;
}

TBarsFinding BarsFromAreas(const std::vector<std::optional<TPictureArea>>& areas, int width, int height) {
    TBarsFinding bars;
    bars.Samples = static_cast<int>(areas.size());
    std::optional<TPictureArea> all;
    for (const std::optional<TPictureArea>& area : areas) {
        if (!area)
            continue;
        ++bars.Usable;
        if (!all) {
            all = area;
            continue;
        }
        all->Top = std::min(all->Top, area->Top);
        all->Bottom = std::max(all->Bottom, area->Bottom);
        all->Left = std::min(all->Left, area->Left);
        all->Right = std::max(all->Right, area->Right);
    }
    if (!all || bars.Usable < kFewestUsableSamples || width <= 0 || height <= 0)
        return bars;
    // Even bands, rounded towards keeping more; a band of less than 1 % of its side is noise or
    // an encoder's edge, not a bar.
    const auto band = [](int pixels, int side) {
        const int even = pixels & ~1;
        return even * 100 >= side ? even : 0;
    };
    bars.Crop.Top = band(all->Top, height);
    bars.Crop.Bottom = band(height - all->Bottom, height);
    bars.Crop.Left = band(all->Left, width);
    bars.Crop.Right = band(width - all->Right, width);
    // Bars frame a picture evenly; black on one side only is a dark part of the picture itself (a
    // night sky, a screen recording's dark panel) and stays. Only what both sides share goes.
    const auto even = [](int& first, int& second, int side) {
        if (std::abs(first - second) > std::max(8, side / 10))
            first = second = std::min(first, second);
    };
    even(bars.Crop.Top, bars.Crop.Bottom, height);
    even(bars.Crop.Left, bars.Crop.Right, width);
    return bars;
}

TScan ScanFromCounts(const TScanFinding& counts) {
    const int decisive = counts.Combed + counts.Whole;
    if (decisive < 10) {
        // Too little motion to tell by the pictures: their flags say it.
        return counts.Pictures > 0 && counts.Flagged * 2 > counts.Pictures ? TScan::Interlaced
                                                                           : TScan::Progressive;
    }
    const double combed = static_cast<double>(counts.Combed) / decisive;
    const double repeated = counts.Pictures > 0 ? static_cast<double>(counts.Repeated) / counts.Pictures : 0;
    // 3:2 pulldown at 29.97: two pictures in five mix fields of two film frames, and a field repeats
    // in two of five; idet's judgement over runs of pictures then calls nearly all of them combed.
    // Interlaced video with motion repeats no field.
    const bool ntscRate =
        std::fabs(counts.FrameRate - 30000.0 / 1001) < 0.05 || std::fabs(counts.FrameRate - 30) < 0.05;
    if (ntscRate && combed >= 0.2 && repeated >= 0.2 && repeated <= 0.55)
        return TScan::Telecined;
    return combed >= 0.5 ? TScan::Interlaced : TScan::Progressive;
}

TPictureSurvey SurveyPictures(const TPictureSurveyJob& job, const TMeasureProgress& progress) {
    TInputWatch watch;
    watch.SetTimeout(job.TimeoutSeconds);
    TPictures pictures = OpenPictures(job.Source, watch);
    TPictureSurvey survey;
    if (!pictures.Stream)
        return survey;
    survey.HasPicture = true;
    survey.Colour = ColourOf(pictures.Stream);
    TSurveyor surveyor(job, progress, pictures, watch);
    if (job.Scan)
        surveyor.Scan(survey);
    if (job.Bars)
        surveyor.Bars(survey);
    if (progress && !progress(1.0))
        throw FFmpegException("stopped");
    return survey;
}

std::string ScanText(const TScanFinding& finding) {
    switch (finding.Scan) {
    case TScan::Progressive:
        return "progressive";
    case TScan::Interlaced:
        return finding.TopFirst ? "interlaced (top field first)" : "interlaced (bottom field first)";
    case TScan::Telecined:
        return "telecined (3:2 pulldown)";
    }
    return {};
}

std::string BarsText(const TBarsFinding& bars, int width, int height) {
    if (bars.Crop.Empty())
        return "no black bars";
    const TCropBox& c = bars.Crop;
    return Format("%dx%d of %dx%d (crop %d:%d:%d:%d)", width - c.Left - c.Right, height - c.Top - c.Bottom,
                  width, height, c.Top, c.Bottom, c.Left, c.Right);
}

} // namespace tarnel
