// TAVProbe: opening and attaching, the counters and the stream records.
#include "probe/AVProbe.h"

#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "base/MyUtils.h"
#include "base/PictureRotation.h"
#include "base/UnicodeProtocol.h"
#include "probe/MainPicture.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>

extern "C" {
#include <libavutil/parseutils.h>
}

namespace tarnel {

namespace {

constexpr const char* kNotLoaded = "file not loaded.";

// Throws for the first missing library, checked in the order codec, format, util, scale; Open and
// Attach call it before Close, so a missing library leaves the current file in place.
void CheckLibraries() {
    if (!Loader().IsLoaded(lnAVCodec))
        throw FFmpegException("LibAVCodec not loaded.");
    if (!Loader().IsLoaded(lnAVFormat))
        throw FFmpegException("LibAVFormat not loaded.");
    if (!Loader().IsLoaded(lnAVUtil))
        throw FFmpegException("LibAVUtil not loaded.");
    if (!Loader().IsLoaded(lnSwScale))
        throw FFmpegException("LibSwScale not loaded.");
}

// Saturates instead of wrapping: a bit rate of 5,000,000,000 becomes 2147483647.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t UnsetAsMinusOne(int64_t value) {
    // Any other value passes unchanged, negatives included.
    return value == AV_NOPTS_VALUE ? -1 : value;
}

// The leading number of a tag such as "2009-05-01" or "3/12"; 0 when there is none.
int32_t LeadingNumber(const std::string& text) {
    // strtoll stops at the first non-digit: "2009-05-01" gives 2009, "3/12" gives 3, and "" or
    // "unknown" gives 0.
    return ClampToInt32(std::strtoll(text.c_str(), nullptr, 10));
}

// Creation time in Unix seconds from the "creation_time" tag; 0 when absent or unreadable.
int64_t CreationTime(const AVDictionary* metadata) {
    const std::string text = MetadataText(metadata, "creation_time", "");
    int64_t us = 0;
    // With a duration flag of 0, av_parse_time reads a date and gives microseconds since 1970.
    if (text.empty() || av_parse_time(&us, text.c_str(), 0) < 0)
        return 0;
    // Microseconds to whole seconds.
    return us / AV_TIME_BASE;
}

bool ProbeStreams(AVFormatContext* context, TInputWatch& watch) {
    // The codec lock is held for the whole probe, which may decode packets.
    std::lock_guard lock(CodecLock());
    // Arming just before the probe lets the watch time it; the caller asks the watch afterwards
    // whether it cut the probe short.
    watch.Arm();
    return avformat_find_stream_info(context, nullptr) >= 0;
}

// The codec's common name, the first of the library's long name ("H.264" of "H.264 / AVC / MPEG-4
// AVC / MPEG-4 part 10", "AAC" of "AAC (Advanced Audio Coding)"), and its profile when stated.
std::string CodecTitle(const AVCodecParameters* parameters) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    if (!descriptor)
        return {};
    std::string title = descriptor->long_name ? descriptor->long_name : descriptor->name;
    // " / " is cut first, then " (": "AAC (Advanced Audio Coding)" has no " / " and becomes "AAC",
    // then gains " (LC)" from the profile. A separator at position 0 is kept, so the title never
    // becomes empty.
    for (const char* cut : {" / ", " ("})
        if (const size_t at = title.find(cut); at != std::string::npos && at > 0)
            title.erase(at);
    if (const char* profile = avcodec_profile_name(parameters->codec_id, parameters->profile))
        title += std::string(" (") + profile + ")";
    return title;
}

// Serves both audio and video records, which share these field names.
template <typename Info>
void FillCommonStreamFields(const AVStream* stream, Info& info) {
    info.Language = MetadataText(stream->metadata, "language", "");
    info.Codec = CodecText(stream->codecpar, false);
    info.CodecTitle = CodecTitle(stream->codecpar);
    // The PTS fields keep AV_NOPTS_VALUE as it is; only the microsecond fields turn it into -1.
    info.StartPTS = stream->start_time;
    info.StartTime = StreamTimeToMicroseconds(stream->start_time, stream->time_base);
    info.DurationPTS = stream->duration;
    info.Duration = StreamTimeToMicroseconds(stream->duration, stream->time_base);
    info.BitRate = ClampToInt32(stream->codecpar->bit_rate);
}

float DisplayAspectRatio(AVRational sampleAspect, int width, int height) {
    if (sampleAspect.num == 0 || sampleAspect.den == 0 || height <= 0)
        return 0.0f;
    // Sample aspect ratio times width over height: 64:45 at 720x576 gives 1.4222 × 720 / 576 ≈
    // 1.7778 (16:9).
    return static_cast<float>(av_q2d(sampleAspect) * width / height);
}

} // namespace

// The stream's own time base is left as it is: an attached context belongs to its opener, whose
// threads may be reading it.
AVRational UsableTimeBase(AVRational timeBase) {
    // {1,0} becomes {1,1} and {0,0} becomes {0,1}, so av_rescale_q never divides by zero.
    if (timeBase.den == 0)
        timeBase.den = timeBase.num != 0 ? timeBase.num : 1;
    return timeBase;
}

int64_t StreamTimeToMicroseconds(int64_t value, AVRational timeBase) {
    if (value == AV_NOPTS_VALUE)
        return -1;
    // 90000 ticks in a 1/90000 time base give 1,000,000 microseconds.
    return av_rescale_q(value, UsableTimeBase(timeBase), kMicrosecondBase);
}

TAVProbe::TAVProbe() {
    // With no context yet, Refresh only sets every counter to -1.
    Refresh();
}

TAVProbe::~TAVProbe() {
    // Frees an owned context; an attached one is only forgotten.
    Close();
}

bool TAVProbe::Open(const std::string& fileName, const std::string& formatName) {
    CheckLibraries();
    // The previous file is dropped before the new one is tried, so a failed Open leaves the probe
    // closed.
    Close();
    const AVInputFormat* format = nullptr;
    if (!formatName.empty()) {
        format = av_find_input_format(formatName.c_str());
        if (!format) {
            // Stored without logging, unlike the failures below.
            lastError_ = Format("Unknown input format: %s", formatName.c_str());
            return false;
        }
    }
    // The scope and the log subject cover the open and the probe, so their log lines name the
    // file.
    TOpenScope opening(watch_);
    const TLogThreadSubject naming(fileName);
    DictionaryPtr options;
    watch_.AddProtocolOptions(options);
    // The open takes a raw dictionary it may change; entries it leaves unused are freed just
    // after.
    AVDictionary* rawOptions = options.release();
    const AVIOInterruptCB interrupt = watch_.Callback();
    AVFormatContext* opened = nullptr;
    watch_.Arm();
    const int code = OpenInputContext(&opened, fileName, format, &rawOptions, &interrupt);
    av_dict_free(&rawOptions);
    if (code < 0) {
        Fail(watch_.FailureText(fileName, code));
        Close();
        return false;
    }
    // Owned from here on, so each later failure path frees it through Close.
    owned_.reset(opened);
    const bool probed = ProbeStreams(opened, watch_);
    // Checked before the probe's own result, so a stop or timeout is reported as such and not as
    // missing codec parameters.
    if (std::string cut = watch_.Interruption(fileName); !cut.empty()) {
        Fail(cut);
        Close();
        return false;
    }
    if (!probed) {
        lastError_ = Format("%s: could not find codec parameters", fileName.c_str());
        Close();
        return false;
    }
    // Only now does the probe describe the context, so counters and FileLoaded stay unset during
    // the failure paths above.
    context_ = opened;
    Refresh();
    // Set after Refresh because Close clears it.
    forcedFormat_ = formatName;
    return true;
}

void TAVProbe::Attach(AVFormatContext* context) {
    CheckLibraries();
    Close();
    // A null context leaves the probe closed, since Refresh returns early.
    context_ = context;
    Refresh();
}

void TAVProbe::Close() {
    forcedFormat_.clear();
    // Cleared before owned_ is freed, so nothing refers to the freed context.
    context_ = nullptr;
    // Closing reports on the byte stream: the line names the file.
    const TLogThreadSubject naming(owned_ && owned_->url ? FromLibraryName(owned_->url) : std::string());
    owned_.reset();
    Refresh();
}

void TAVProbe::Refresh() {
    // Everything is reset to -1 first, so a closed probe reports -1 throughout.
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    audioStreamIndex_ = videoStreamIndex_ = subtitleStreamIndex_ = mainVideoStreamIndex_ = -1;
    if (!context_)
        return;
    fileSize_ = ContextFileSize();
    // When the byte stream cannot tell, the file on disk is asked; if that fails too the size
    // stays 0, so an open file never shows -1.
    if (fileSize_ <= 0) {
        const int64_t onDisk = ::tarnel::FileSize(FileName());
        if (onDisk >= 0)
            fileSize_ = onDisk;
    }
    CountStreams();
}

// What the byte stream reports; 0 when it has none or cannot tell.
int64_t TAVProbe::ContextFileSize() const {
    if (!context_->pb)
        return 0;
    // avio_size is negative on error; that becomes 0.
    return std::max<int64_t>(avio_size(context_->pb), 0);
}

void TAVProbe::CountStreams() {
    streamCount_ = static_cast<int>(context_->nb_streams);
    programCount_ = static_cast<int>(context_->nb_programs);
    // The kind counts go from -1 to 0 only here; the first-index fields keep the -1 that Refresh
    // set for kinds without streams.
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    const auto count = [](int index, int& counter, int& first) {
        // The post-increment sees 0 only for the first stream of a kind, which fixes that kind's
        // first index.
        if (counter++ == 0)
            first = index;
    };
    for (int i = 0; i < streamCount_; ++i) {
        switch (context_->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            count(i, videoStreamCount_, videoStreamIndex_);
            break;
        case AVMEDIA_TYPE_AUDIO:
            count(i, audioStreamCount_, audioStreamIndex_);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            count(i, subtitleStreamCount_, subtitleStreamIndex_);
            break;
        // Data and attachment streams count only in streamCount_.
        default:
            break;
        }
    }
    // Chosen separately because the first video stream may be a cover picture.
    mainVideoStreamIndex_ = MainPictureStream(context_);
}

void TAVProbe::Warn(const std::string& text) {
    lastError_ = text;
    Logger().Log(this, llWarning, text);
}

void TAVProbe::Fail(const std::string& text) {
    lastError_ = text;
    Logger().Log(this, llError, text);
}

bool TAVProbe::FileLoaded() {
    // Every call without a file logs a warning and overwrites LastError.
    if (context_)
        return true;
    Warn(kNotLoaded);
    return false;
}

std::string TAVProbe::FileName() const {
    // The context's name, converted back from the library's form.
    return context_ && context_->url ? FromLibraryName(context_->url) : std::string();
}

std::string TAVProbe::FormatName() const {
    return context_ && context_->iformat ? context_->iformat->name : std::string();
}

std::string TAVProbe::FormatTitle() const {
    if (!context_ || !context_->iformat)
        return {};
    // Falls back to the short name when the format has no long name.
    return context_->iformat->long_name ? context_->iformat->long_name : context_->iformat->name;
}

bool TAVProbe::FileStreamInfo(TFileStreamInfo& info) {
    // On every failure the record keeps these defaults, mostly -1.
    info = TFileStreamInfo{};
    if (!FileLoaded())
        return false;
    const AVDictionary* metadata = context_->metadata;
    // The container's times are already in AV_TIME_BASE units, that is microseconds, so they need
    // no rescaling.
    info.StartTime = UnsetAsMinusOne(context_->start_time);
    info.Duration = UnsetAsMinusOne(context_->duration);
    info.BitRate = ClampToInt32(context_->bit_rate);
    info.Timestamp = CreationTime(metadata);
    // "date" wins when present; "year" is read only as the fallback.
    info.Year = LeadingNumber(MetadataText(metadata, "date", MetadataText(metadata, "year", "")));
    info.Track = LeadingNumber(MetadataText(metadata, "track", ""));
    info.Title = MetadataText(metadata, "title", "");
    // Most demuxers name the author "artist" today.
    info.Author = MetadataText(metadata, "author", MetadataText(metadata, "artist", ""));
    info.Copyright = MetadataText(metadata, "copyright", "");
    info.Comment = MetadataText(metadata, "comment", "");
    info.Album = MetadataText(metadata, "album", "");
    info.Genre = MetadataText(metadata, "genre", "");
    return true;
}

const AVStream* TAVProbe::StreamOfKind(int index, AVMediaType type) {
    // Any type other than audio takes the video messages.
    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    if (index < 0) {
        index = audio ? audioStreamIndex_ : videoStreamIndex_;
        if (index < 0) {
            Fail(audio ? "no audio stream." : "no video stream.");
            return nullptr;
        }
    }
    // A negative index was replaced above, so only the upper bound is left to check.
    if (index >= streamCount_) {
        Fail(Format("stream index #%d is invalid.", index));
        return nullptr;
    }
    const AVStream* stream = context_->streams[index];
    // An index naming a stream of another kind fails and does not search onwards.
    if (stream->codecpar->codec_type != type) {
        Fail(Format(audio ? "stream #%d is not audio stream." : "stream #%d is not video stream.", index));
        return nullptr;
    }
    return stream;
}

bool TAVProbe::AudioStreamInfo(int index, TAudioStreamInfo& info) {
    info = TAudioStreamInfo{};
    if (!FileLoaded())
        return false;
    const AVStream* stream = StreamOfKind(index, AVMEDIA_TYPE_AUDIO);
    if (!stream)
        return false;
    FillCommonStreamFields(stream, info);
    const AVCodecParameters* par = stream->codecpar;
    // Channels come from the channel layout's count.
    info.Channels = par->ch_layout.nb_channels;
    info.SampleRate = par->sample_rate;
    info.SampleFormat = par->format;
    return true;
}

bool TAVProbe::VideoStreamInfo(int index, TVideoStreamInfo& info) {
    info = TVideoStreamInfo{};
    if (!FileLoaded())
        return false;
    const AVStream* stream = StreamOfKind(index, AVMEDIA_TYPE_VIDEO);
    if (!stream)
        return false;
    FillCommonStreamFields(stream, info);
    const AVCodecParameters* par = stream->codecpar;
    info.Height = par->height;
    info.Width = par->width;
    // The container's sample aspect ratio when it sets one, else the codec's.
    const AVRational sampleAspect =
        av_guess_sample_aspect_ratio(context_, const_cast<AVStream*>(stream), nullptr);
    info.AspectRatio = DisplayAspectRatio(sampleAspect, par->width, par->height);
    info.PixelFormat = par->format;
    info.FrameRateNum = stream->r_frame_rate.num;
    info.FrameRateDen = stream->r_frame_rate.den;
    // Negative counts clamp to 0 as well.
    info.FrameCount = std::max<int64_t>(0, stream->nb_frames);
    info.Rotation = UprightTurn(stream);
    info.CoverArt = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    return true;
}

std::vector<TStreamSummary> TAVProbe::Streams() const {
    std::vector<TStreamSummary> streams;
    // Does not call FileLoaded, so without a file it neither warns nor touches LastError.
    if (!context_)
        return streams;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* stream = context_->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        TStreamSummary summary;
        summary.Index = static_cast<int32_t>(i);
        summary.Type = par->codec_type;
        summary.CodecId = par->codec_id;
        summary.Language = MetadataText(stream->metadata, "language", "");
        summary.CoverArt = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        // Matches at most one stream, the one CountStreams chose.
        summary.MainPicture = static_cast<int>(i) == mainVideoStreamIndex_;
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
        // Without a descriptor both subtitle flags stay false.
        const int properties = descriptor ? descriptor->props : 0;
        summary.TextSubtitle =
            par->codec_type == AVMEDIA_TYPE_SUBTITLE && (properties & AV_CODEC_PROP_TEXT_SUB);
        summary.BitmapSubtitle =
            par->codec_type == AVMEDIA_TYPE_SUBTITLE && (properties & AV_CODEC_PROP_BITMAP_SUB);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            summary.Usable = par->width > 0 && par->height > 0;
            break;
        case AVMEDIA_TYPE_AUDIO:
            summary.Usable = par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
            // A declared audio stream that never got a packet has a rate and channels but neither
            // frame size nor bit rate.
            summary.DataSeen = summary.Usable && (par->frame_size > 0 || par->bit_rate > 0);
            break;
        default:
            summary.Usable = par->codec_id != AV_CODEC_ID_NONE;
            break;
        }
        // For non-audio streams, having parameters counts as data seen.
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            summary.DataSeen = summary.Usable;
        streams.push_back(std::move(summary));
    }
    return streams;
}

bool TAVProbe::IsStreamOfType(int index, AVMediaType type) {
    if (!FileLoaded())
        return false;
    // Both bounds are checked here, and an invalid index is logged as an error.
    if (index < 0 || index >= streamCount_) {
        Fail(Format("stream index #%d is invalid.", index));
        return false;
    }
    // A stream of another kind returns false without an error, so only LastError tells it from an
    // invalid index.
    return context_->streams[index]->codecpar->codec_type == type;
}

bool TAVProbe::IsAudioStream(int index) {
    return IsStreamOfType(index, AVMEDIA_TYPE_AUDIO);
}

bool TAVProbe::IsVideoStream(int index) {
    return IsStreamOfType(index, AVMEDIA_TYPE_VIDEO);
}

} // namespace tarnel
