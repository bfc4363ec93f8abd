// The output stream constructors: one video, audio or subtitle stream of an output file, with its
// codec context set up from the option state (copied or encoded).
#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "engine/FFmpeg.h"
#include "engine/options/CodecChoices.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace tarnel {

namespace {

// Slots of Generic->CodecContexts used for each kind.
constexpr int kVideoIndex = 0;
constexpr int kAudioIndex = 1;
constexpr int kSubtitleIndex = 3;
// At most one encoder entry for each stream of every output file.
constexpr int kMaxOutputEncoders = kMaxFiles * kMaxStreams;
// An audio quality scale at or below this value counts as not set, and no fixed quality is
// applied.
constexpr float kNoAudioQScale = -99999.0f;
// Passed as the bound to DoubleToRational for the sample aspect ratio.
constexpr int kAspectBound = 255;

// The pending options of one kind of stream, consumed by the stream created next.
struct TKindOptions {
    // The references let AddOutputStream clear the pending values in Opt itself. CodecTag is a
    // copy, because it is only read.
    std::string& CodecName;
    std::string& Language;
    uint32_t CodecTag;
    bool& StreamCopy;
    bool& Disable;
    TBsfChain& BsfChain;
};

// Any type other than video or audio gets the subtitle options.
TKindOptions KindOptions(TOptionState& opt, AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return {opt.VideoCodecName,  opt.VideoLanguage, opt.VideoCodecTag,
                opt.VideoStreamCopy, opt.VideoDisable,  opt.VideoBsfChain};
    case AVMEDIA_TYPE_AUDIO:
        return {opt.AudioCodecName,  opt.AudioLanguage, opt.AudioCodecTag,
                opt.AudioStreamCopy, opt.AudioDisable,  opt.AudioBsfChain};
    default:
        return {opt.SubtitleCodecName,  opt.SubtitleLanguage, opt.SubtitleCodecTag,
                opt.SubtitleStreamCopy, opt.SubtitleDisable,  opt.SubtitleBsfChain};
    }
}

// A codec context of the output, its library lines named after the output's file.
CodecContextPtr NewCodecContext(const TOutputFile& output, const AVCodec* encoder, AVMediaType type,
                                int threadCount) {
    // encoder is null for stream copy. Then codec_id keeps the allocator's value and only
    // codec_type is set.
    CodecContextPtr codec(avcodec_alloc_context3(encoder));
    if (!codec)
        throw FFmpegException("Not enough memory");
    codec->opaque = output.Subject ? output.Subject->Tag() : nullptr;
    codec->codec_type = type;
    if (encoder)
        codec->codec_id = encoder->id;
    codec->thread_count = threadCount;
    return codec;
}

bool FormatWantsGlobalHeader(const AVFormatContext* context) {
    return context->oformat && (context->oformat->flags & AVFMT_GLOBALHEADER);
}

// Sample aspect ratio from a display aspect (width / height) and the picture size.
AVRational SampleAspect(float displayAspect, int width, int height) {
    // The product is taken in 64 bits for the zero test. For example, 16/9 at 720x576 gives
    // 16/9*576/720 ≈ 1.422, and with no size the 3/4 fallback gives 1.333.
    const double ratio = static_cast<int64_t>(width) * height != 0
                             ? static_cast<double>(displayAspect) * height / width
                             : static_cast<double>(displayAspect) * 3.0 / 4.0;
    return DoubleToRational(ratio, kAspectBound);
}

// The copy is made with the library's allocator, because the codec context frees its matrices
// itself once they are assigned.
uint16_t* LibraryMatrixCopy(const TMatrix& matrix) {
    auto* copy = static_cast<uint16_t*>(av_malloc_array(matrix.size(), sizeof(uint16_t)));
    if (!copy)
        throw FFmpegException("Not enough memory");
    std::copy(matrix.begin(), matrix.end(), copy);
    return copy;
}

// Succeeds only when the whole text is one decimal int. Empty text, trailing characters or
// overflow fail.
bool ParseInt(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

// "start,end,q": frames start..end at quantizer q, or at -q percent of the bit rate when q <= 0.
RcOverride ParseRcOverrideGroup(std::string_view group) {
    // The first two fields end at a comma and the last takes the rest. For example, "0,99,-50"
    // gives frames 0 to 99 with qscale 0 and quality_factor 0.5, and "10,20,4" gives qscale 4 with
    // factor 1.
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const size_t comma = i < 2 ? group.find(',') : group.size();
        if (comma == std::string_view::npos || !ParseInt(group.substr(0, comma), numbers[i]))
            throw FFmpegException("error parsing rc_override");
        group.remove_prefix(i < 2 ? comma + 1 : comma);
    }
    RcOverride entry{};
    entry.start_frame = numbers[0];
    entry.end_frame = numbers[1];
    if (numbers[2] > 0) {
        entry.qscale = numbers[2];
        entry.quality_factor = 1.0f;
    } else {
        entry.qscale = 0;
        entry.quality_factor = -static_cast<float>(numbers[2]) / 100.0f;
    }
    return entry;
}

// Groups are split at '/', so "0,9,2/10,19,-80" gives two entries. Any bad group throws before the
// old array is freed, and empty text leaves the overrides as they were.
void SetRcOverride(AVCodecContext* codec, const std::string& text) {
    if (text.empty())
        return;
    std::vector<RcOverride> entries;
    std::string_view rest = text;
    while (true) {
        const size_t slash = rest.find('/');
        entries.push_back(ParseRcOverrideGroup(rest.substr(0, slash)));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    auto* array = static_cast<RcOverride*>(av_malloc_array(entries.size(), sizeof(RcOverride)));
    if (!array)
        throw FFmpegException("Not enough memory");
    std::copy(entries.begin(), entries.end(), array);
    av_freep(&codec->rc_override);
    codec->rc_override = array;
    codec->rc_override_count = static_cast<int>(entries.size());
}

// The quantizer is scaled to lambda units: a qscale of 2 gives global_quality 2*FF_QP2LAMBDA.
void SetFixedQuality(AVCodecContext* codec, float qscale) {
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    codec->global_quality = static_cast<int>(qscale * FF_QP2LAMBDA);
}

// The mask is used only when its bit count equals the channel count. Mask 0x3 with 2 channels is
// taken as given; with 6 channels, or a mask of 0, the default layout for that count is used.
void SetChannels(AVCodecContext* codec, int channels, int64_t layout) {
    av_channel_layout_uninit(&codec->ch_layout);
    const bool layoutFits = layout != 0 && av_popcount64(static_cast<uint64_t>(layout)) == channels;
    if (layoutFits)
        av_channel_layout_from_mask(&codec->ch_layout, static_cast<uint64_t>(layout));
    else
        av_channel_layout_default(&codec->ch_layout, channels);
}

} // namespace

// Adds the stream to output.Streams and consumes the kind's pending options. If the stream cannot
// be allocated, only the codec name and language are cleared before the throw.
AVStream* TCustomFFmpeg::AddOutputStream(TOutputFile& output, TOutputStream&& stream, AVMediaType type) {
    TKindOptions kind = KindOptions(Opt, type);
    AVStream* libraryStream = avformat_new_stream(output.Context, nullptr);
    if (!libraryStream) {
        kind.CodecName.clear();
        kind.Language.clear();
        throw FFmpegException("Could not alloc stream");
    }
    // The stream's index in the file selects both its id in StreamIdMap and its filter chain slot.
    const size_t number = output.Streams.size();
    libraryStream->id = StreamIdMap[number];
    if (kind.CodecTag != 0)
        stream.Codec->codec_tag = kind.CodecTag;
    // Transcode copies the final parameters again once the encoder is open.
    if (avcodec_parameters_from_context(libraryStream->codecpar, stream.Codec.get()) < 0)
        throw FFmpegException("Not enough memory");

    int fileIndex = outputFileCount_; // an output being created is not listed yet
    for (int i = 0; i < outputFileCount_; ++i)
        if (OutputFiles[i].get() == &output) {
            fileIndex = i;
            break;
        }
    // The moved-from chain is cleared as well, so the next stream of this kind starts with no
    // chain.
    BsfChains[fileIndex][number] = std::move(kind.BsfChain);
    kind.BsfChain.clear();

    // Recorded by count, which is how discardStreams in AddOutputFile removes the entry again.
    OutputEncoders[OutputEncoderCount++] = stream.Encoder;
    if (!kind.Language.empty()) {
        av_dict_set(&libraryStream->metadata, "language", kind.Language.c_str(), 0);
        kind.Language.clear();
    }
    // Disable is cleared along with the codec name and copy flag, so these options apply to one
    // stream only.
    kind.Disable = false;
    kind.CodecName.clear();
    kind.StreamCopy = false;
    stream.Stream = libraryStream;
    output.Streams.push_back(std::move(stream));
    return libraryStream;
}

namespace {

// Checked before anything is allocated, so a full file or full encoder table throws with nothing
// changed.
void CheckStreamRoom(const TOutputFile& output, int outputEncoderCount) {
    if (output.Streams.size() >= static_cast<size_t>(kMaxStreams))
        throw FFmpegException(Format("Too many streams in one output file (at most %d)", kMaxStreams));
    if (outputEncoderCount >= kMaxOutputEncoders)
        throw FFmpegException(Format("Too many output streams (at most %d)", kMaxOutputEncoders));
}

} // namespace

// The encoder of a new encoded stream, chosen by name (with the lookup's messages) or guessed from
// the output format and file name, and its codec context with the recorded options applied.
const AVCodec* TCustomFFmpeg::SetUpEncoderContext(TOutputFile& output, TOutputStream& stream,
                                                  const std::string& codecName, AVMediaType type,
                                                  AVCodecContext* generic, int typeFlag) {
    // When FindCodec fails, its message in lastError_ is what gets thrown. Without a name, the
    // codec is guessed from the output format and URL.
    const int strictness = generic ? generic->strict_std_compliance : FF_COMPLIANCE_NORMAL;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (!codecName.empty()) {
        if (!FindCodec(codecName, type, id, strictness, true, &stream.Encoder))
            throw FFmpegException(lastError_);
    } else {
        id = av_guess_codec(output.Context->oformat, nullptr, output.Context->url, nullptr, type);
    }
    // An encoder found by name is used; otherwise the default encoder for id is, which may be
    // null. codec_id is set to id either way.
    const AVCodec* encoder = stream.Encoder ? stream.Encoder : avcodec_find_encoder(id);
    stream.Codec = NewCodecContext(output, encoder, type, Opt.ThreadCount);
    stream.Codec->codec_id = id;
    if (generic)
        ApplyContextOptions(stream.Codec.get(), generic, typeFlag | AV_OPT_FLAG_ENCODING_PARAM);
    if (encoder)
        stream.EncoderOptions = EncoderPrivateOptions(encoder);
    return encoder;
}

void TCustomFFmpeg::NewVideoStream(TOutputFile& output) {
    CheckStreamRoom(output, OutputEncoderCount);
    AVCodecContext* generic = Generic ? Generic->CodecContexts[kVideoIndex].get() : nullptr;
    TOutputStream stream;

    // Bit 0 of VideoGlobalHeader forces a global header, 0 leaves it to the format, and bit 1 asks
    // for local headers. A value of 3 sets both, while 2 sets only the local one.
    const bool globalHeader = (Opt.VideoGlobalHeader & 1) != 0 ||
                              (Opt.VideoGlobalHeader == 0 && FormatWantsGlobalHeader(output.Context));
    const bool localHeader = (Opt.VideoGlobalHeader & 2) != 0;
    // Computed once and set both on the codec context and, after the stream is added, on the
    // stream itself.
    const AVRational aspect = SampleAspect(Opt.FrameAspectRatio, Opt.FrameWidth, Opt.FrameHeight);

    if (Opt.VideoStreamCopy) {
        stream.StreamCopy = true;
        stream.Codec = NewCodecContext(output, nullptr, AVMEDIA_TYPE_VIDEO, Opt.ThreadCount);
        stream.Codec->sample_aspect_ratio = aspect;
    } else {
        const AVCodec* encoder = SetUpEncoderContext(output, stream, Opt.VideoCodecName, AVMEDIA_TYPE_VIDEO,
                                                     generic, AV_OPT_FLAG_VIDEO_PARAM);
        AVCodecContext* codec = stream.Codec.get();

        // A missing rate becomes 25/1. An encoder with a fixed list gets the nearest listed rate
        // unless ForceFps is set, so 30/1 asked of an encoder listing 24/1 and 25/1 becomes 25/1.
        AVRational rate =
            Opt.FrameRate.num != 0 && Opt.FrameRate.den != 0 ? Opt.FrameRate : AVRational{25, 1};
        if (encoder && encoder->supported_framerates && !Opt.ForceFps)
            rate = encoder->supported_framerates[av_find_nearest_q_idx(rate, encoder->supported_framerates)];
        codec->framerate = rate;
        // The time base is the inverse of the rate, so 25/1 gives 1/25.
        codec->time_base = av_inv_q(rate);
        codec->width = Opt.FrameWidth;
        codec->height = Opt.FrameHeight;
        codec->sample_aspect_ratio = aspect;
        codec->pix_fmt = ChoosePixelFormat(encoder, static_cast<AVPixelFormat>(Opt.FramePixelFormat),
                                           codec->strict_std_compliance);
        // A GOP size of 0 makes every picture an intra picture.
        if (Opt.IntraOnly)
            codec->gop_size = 0;
        // SameQuality turns on fixed quality even when VideoQScale is 0, which gives a
        // global_quality of 0.
        if (Opt.VideoQScale != 0.0f || Opt.SameQuality)
            SetFixedQuality(codec, Opt.VideoQScale);
        if (Opt.IntraMatrix)
            codec->intra_matrix = LibraryMatrixCopy(*Opt.IntraMatrix);
        if (Opt.InterMatrix)
            codec->inter_matrix = LibraryMatrixCopy(*Opt.InterMatrix);
        SetRcOverride(codec, Opt.RcOverride);
        // When no initial occupancy is given, three quarters of the buffer is used: 1800000 gives
        // 1350000.
        if (codec->rc_initial_buffer_occupancy == 0)
            codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
        // A precision of 8 maps to 0 in the codec's field.
        codec->intra_dc_precision = Opt.IntraDcPrecision - 8;
        if (Opt.Psnr)
            codec->flags |= AV_CODEC_FLAG_PSNR;
        if (Opt.Pass == 1)
            codec->flags |= AV_CODEC_FLAG_PASS1;
        else if (Opt.Pass == 2)
            codec->flags |= AV_CODEC_FLAG_PASS2;
    }
    if (globalHeader)
        stream.Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (localHeader)
        stream.Codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

    // The pixel format is a one-shot option, reset whether the stream is copied or encoded.
    Opt.FramePixelFormat = -1;
    AVStream* libraryStream = AddOutputStream(output, std::move(stream), AVMEDIA_TYPE_VIDEO);
    libraryStream->sample_aspect_ratio = aspect;
}

void TCustomFFmpeg::NewAudioStream(TOutputFile& output) {
    CheckStreamRoom(output, OutputEncoderCount);
    AVCodecContext* generic = Generic ? Generic->CodecContexts[kAudioIndex].get() : nullptr;
    TOutputStream stream;
    // Starts as the asked rate. For encoded streams it becomes the rate ChooseSampleRate picked.
    int timeBaseRate = Opt.AudioSampleRate;

    if (Opt.AudioStreamCopy) {
        stream.StreamCopy = true;
        stream.Codec = NewCodecContext(output, nullptr, AVMEDIA_TYPE_AUDIO, Opt.ThreadCount);
        // Mask 0 always takes the default layout for the channel count.
        SetChannels(stream.Codec.get(), Opt.AudioChannels, 0);
        stream.Codec->sample_rate = Opt.AudioSampleRate;
    } else {
        const AVCodec* encoder = SetUpEncoderContext(output, stream, Opt.AudioCodecName, AVMEDIA_TYPE_AUDIO,
                                                     generic, AV_OPT_FLAG_AUDIO_PARAM);
        AVCodecContext* codec = stream.Codec.get();
        if (Opt.AudioQScale > kNoAudioQScale)
            SetFixedQuality(codec, Opt.AudioQScale);
        SetChannels(codec, Opt.AudioChannels, Opt.ChannelLayout);
        codec->sample_fmt = ChooseSampleFormat(encoder, static_cast<AVSampleFormat>(Opt.AudioSampleFormat));
        codec->sample_rate = ChooseSampleRate(encoder, Opt.AudioSampleRate, this);
        // The encoder counts samples at the rate it was given, not the one asked for.
        timeBaseRate = codec->sample_rate;
    }
    if (FormatWantsGlobalHeader(output.Context))
        stream.Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A rate of 48000 gives a time base of 1/48000. A rate of zero or less leaves the time base
    // unset here.
    if (timeBaseRate > 0)
        stream.Codec->time_base = AVRational{1, timeBaseRate};
    // Copied samples are not decoded: a graph given for them is dropped with the other options.
    if (!stream.StreamCopy)
        stream.AudioFilters = Opt.AudioFilters;
    // Cleared in both cases, so the graph never carries over to the next audio stream.
    Opt.AudioFilters.clear();
    AddOutputStream(output, std::move(stream), AVMEDIA_TYPE_AUDIO);
}

void TCustomFFmpeg::NewSubtitleStream(TOutputFile& output) {
    CheckStreamRoom(output, OutputEncoderCount);
    AVCodecContext* generic = Generic ? Generic->CodecContexts[kSubtitleIndex].get() : nullptr;
    TOutputStream stream;

    if (Opt.SubtitleStreamCopy) {
        stream.StreamCopy = true;
        stream.Codec = NewCodecContext(output, nullptr, AVMEDIA_TYPE_SUBTITLE, Opt.ThreadCount);
    } else {
        // Without a name the stream gets no codec: the format's default subtitle codec is not used.
        const int strictness = generic ? generic->strict_std_compliance : FF_COMPLIANCE_NORMAL;
        AVCodecID id = AV_CODEC_ID_NONE;
        // A failed lookup throws with FindCodec's message from lastError_.
        if (!FindCodec(Opt.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, id, strictness, true, &stream.Encoder))
            throw FFmpegException(lastError_);
        stream.Codec = NewCodecContext(output, stream.Encoder, AVMEDIA_TYPE_SUBTITLE, Opt.ThreadCount);
        stream.Codec->codec_id = id;
        if (generic)
            ApplyContextOptions(stream.Codec.get(), generic,
                                AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        if (stream.Encoder)
            stream.EncoderOptions = EncoderPrivateOptions(stream.Encoder);
    }
    AddOutputStream(output, std::move(stream), AVMEDIA_TYPE_SUBTITLE);
}

} // namespace tarnel
