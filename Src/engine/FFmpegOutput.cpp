// AddOutputFile: chooses the container format, creates the output's streams from the option state
// and the opened inputs, attaches the pending metadata, opens the file for writing and stores the
// muxer settings. In join mode the one output is listed once per input.
#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/UnicodeProtocol.h"
#include "engine/FFmpeg.h"

#include <ctime>

extern "C" {
#include <libavutil/opt.h>
}

namespace tarnel {

namespace {

// Converts the muxer delay and preload from seconds to the microseconds the format context takes,
// so 0.7 s becomes 700000.
constexpr double kMicroseconds = 1000000.0;

// Which of the three stream kinds an output gets. AddOutputFile ANDs the set taken from the
// options with the set the inputs have, and then with the disable flags.
struct TWantedKinds {
    bool Video = false;
    bool Audio = false;
    bool Subtitle = false;
};

// Audio formats whose default picture codec is only for cover art: a picture there is not a
// video stream of its own.
bool DefaultVideoIsCoverArt(const AVOutputFormat* format) {
    return format->video_codec == AV_CODEC_ID_PNG && format->audio_codec != AV_CODEC_ID_NONE;
}

// A kind is wanted when its copy flag is set, a codec name is pending, or the format has a default
// codec of that kind. For video, a PNG default in a format that also has audio does not count.
TWantedKinds KindsFromOptions(const TOptionState& opt, const AVOutputFormat* format) {
    TWantedKinds kinds;
    kinds.Video = opt.VideoStreamCopy || !opt.VideoCodecName.empty() ||
                  (format->video_codec != AV_CODEC_ID_NONE && !DefaultVideoIsCoverArt(format));
    kinds.Audio =
        opt.AudioStreamCopy || !opt.AudioCodecName.empty() || format->audio_codec != AV_CODEC_ID_NONE;
    kinds.Subtitle = opt.SubtitleStreamCopy || !opt.SubtitleCodecName.empty() ||
                     format->subtitle_codec != AV_CODEC_ID_NONE;
    return kinds;
}

// The kinds that the inputs have; throws for a stream of a media type this engine does not know.
TWantedKinds KindsOfInputs(const std::array<std::unique_ptr<TInputFile>, kMaxFiles>& inputs, int count) {
    TWantedKinds kinds;
    for (int i = 0; i < count; ++i) {
        const AVFormatContext* context = inputs[i]->Context.get();
        // Each stream of the first count inputs is looked at, and one stream of a kind is enough
        // to mark that kind present.
        for (unsigned s = 0; s < context->nb_streams; ++s) {
            switch (context->streams[s]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                kinds.Video = true;
                break;
            case AVMEDIA_TYPE_AUDIO:
                kinds.Audio = true;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                kinds.Subtitle = true;
                break;
            // These types add no kind but are accepted, so an input with a data track does not
            // fail the check.
            case AVMEDIA_TYPE_UNKNOWN:
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_ATTACHMENT:
                break;
            default:
                throw FFmpegException("invalid codec_type of input file");
            }
        }
    }
    return kinds;
}

// Treats the value as whole seconds since the epoch and formats it in UTC with a zero fraction.
// For example, 0 gives 1970-01-01T00:00:00.000000Z, which is 27 characters and fits the 40-byte
// buffer.
std::string CreationTimeText(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[40] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S.000000Z", &parts);
    return text;
}

// The first entry given for a key wins: entries are set from the last to the first.
void SetMetadata(AVFormatContext* context, int64_t recordingTimestamp,
                 const std::vector<std::pair<std::string, std::string>>& metadata) {
    // A timestamp of 0 writes no creation_time. A creation_time key in the list replaces this
    // value, because the list is set afterwards and flag 0 overwrites.
    if (recordingTimestamp != 0)
        av_dict_set(&context->metadata, "creation_time", CreationTimeText(recordingTimestamp).c_str(), 0);
    for (auto entry = metadata.rbegin(); entry != metadata.rend(); ++entry)
        av_dict_set(&context->metadata, entry->first.c_str(), entry->second.c_str(), 0);
}

// The option is set only when the object's class declares it, so an object without a preload or
// loop option is left as it is. A null object is skipped.
void SetIntOptionIfKnown(void* object, const char* name, int64_t value) {
    if (object && av_opt_find(object, name, nullptr, 0, 0))
        av_opt_set_int(object, name, value, 0);
}

// Adds the known positive durations in AV_TIME_BASE units. Unknown or non-positive ones count as
// 0, so inputs of 10 s and unknown length sum to 10 s.
int64_t SumOfInputDurations(const std::array<std::unique_ptr<TInputFile>, kMaxFiles>& inputs, int count) {
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t duration = inputs[i]->Context->duration;
        if (duration != AV_NOPTS_VALUE && duration > 0)
            sum += duration;
    }
    return sum;
}

} // namespace

// Returns the output file count after adding, or -1 with lastError_ set. A failure after streams
// were made removes their encoder entries and filter chains. A failed context allocation throws
// instead.
int32_t TCustomFFmpeg::AddOutputFile(const std::string& fileName, bool join) {
    if (!ReadyForFiles())
        return -1;
    // Once an output has joined the inputs, no further output may be added.
    if (joined_) {
        lastError_ = "Cannot join more than one output file.";
        return -1;
    }
    // Joining needs at least two inputs, otherwise the output is plain. With 3 inputs, entries is
    // 3 and the same TOutputFile fills three slots, all counted in the room check below.
    const bool joining = join && inputFileCount_ > 1;
    const int entries = joining ? inputFileCount_ : 1;
    if (outputFileCount_ + entries > kMaxFiles) {
        lastError_ = Format("Too many output files (at most %d)", kMaxFiles);
        return -1;
    }
    Opt.FiltersGiven = !Opt.VideoFilters.empty() || !Opt.SourceFilters.empty();

    const AVOutputFormat* format = nullptr;
    // An explicitly asked format is used for this output only and then cleared. The next output
    // guesses its format from its file name unless a format is asked for again.
    if (!Opt.LastAskedFormat.empty()) {
        format = av_guess_format(Opt.LastAskedFormat.c_str(), nullptr, nullptr);
        if (!format) {
            lastError_ = Format("Requested output format '%s' is not a suitable output format",
                                Opt.LastAskedFormat.c_str());
            return -1;
        }
        Opt.LastAskedFormat.clear();
    } else {
        format = av_guess_format(nullptr, fileName.c_str(), nullptr);
        if (!format) {
            lastError_ = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
            return -1;
        }
    }

    // The library gets the converted name, while FileName and the log subject keep fileName as
    // given.
    const std::string url = ToLibraryName(fileName);
    auto output = std::make_shared<TOutputFile>();
    output->FileName = fileName;
    output->Subject = std::make_unique<TLogSubject>(fileName);
    if (avformat_alloc_output_context2(&output->Context, format, nullptr, url.c_str()) < 0 ||
        !output->Context)
        throw FFmpegException("avformat_alloc_context failed");
    AVFormatContext* context = output->Context;
    UseWideNameIO(context);

    TWantedKinds wanted = KindsFromOptions(Opt, format);
    // Without inputs, only the options and format decide. With inputs, a kind must also be
    // present; in join mode only the first input's streams are checked.
    if (inputFileCount_ > 0) {
        TWantedKinds present;
        try {
            present = KindsOfInputs(InputFiles, join ? 1 : inputFileCount_);
        } catch (const std::exception& e) {
            lastError_ = Format("check_audio_video_sub_inputs fail: %s", e.what());
            return -1;
        }
        wanted.Video = wanted.Video && present.Video;
        wanted.Audio = wanted.Audio && present.Audio;
        wanted.Subtitle = wanted.Subtitle && present.Subtitle;
    }
    // The disable flags override both the options and the inputs.
    wanted.Video = wanted.Video && !Opt.VideoDisable;
    wanted.Audio = wanted.Audio && !Opt.AudioDisable;
    wanted.Subtitle = wanted.Subtitle && !Opt.SubtitleDisable;

    // A failed output leaves neither encoder entries nor filter chains of its streams behind.
    const int32_t encodersBefore = OutputEncoderCount;
    // The chains cleared are those under outputFileCount_, the slot that AddOutputStream uses for
    // an output not yet listed. Encoder entries are nulled back to the count saved before, and -1
    // is returned for the caller to pass on.
    auto discardStreams = [this, encodersBefore] {
        for (auto& chain : BsfChains[outputFileCount_])
            chain.clear();
        while (OutputEncoderCount > encodersBefore)
            OutputEncoders[--OutputEncoderCount] = nullptr;
        return -1;
    };
    auto failCreating = [this, &discardStreams](const char* step, const std::exception& e) {
        lastError_ = Format("%s fail: %s", step, e.what());
        return discardStreams();
    };
    // Streams are made in video, audio, subtitle order, so their indexes in the file follow that
    // order. The first failure stops the rest.
    try {
        if (wanted.Video)
            NewVideoStream(*output);
    } catch (const std::exception& e) {
        return failCreating("new_video_stream", e);
    }
    try {
        if (wanted.Audio)
            NewAudioStream(*output);
    } catch (const std::exception& e) {
        return failCreating("new_audio_stream", e);
    }
    try {
        if (wanted.Subtitle)
            NewSubtitleStream(*output);
    } catch (const std::exception& e) {
        return failCreating("new_subtitle_stream", e);
    }

    // Pending metadata goes to this output only and is then cleared, so the next output starts
    // with none.
    SetMetadata(context, Opt.RecordingTimestamp, Metadata);
    Metadata.clear();

    // A format that needs a frame number in its name, such as an image sequence pattern, rejects a
    // URL without one as EDOM.
    if ((format->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(context->url)) {
        lastError_ = ErrorText(fileName, AVERROR(EDOM));
        return discardStreams();
    }
    // Formats flagged AVFMT_NOFILE open nothing here. Others get a write handle that honours the
    // context's interrupt callback.
    if (!(format->flags & AVFMT_NOFILE)) {
        if (const int code = OpenLibraryIO(&context->pb, url, AVIO_FLAG_WRITE, &context->interrupt_callback);
            code < 0) {
            lastError_ = ErrorText(fileName, code);
            return discardStreams();
        }
    }

    context->max_delay = static_cast<int>(Opt.MuxMaxDelay * kMicroseconds);
    SetIntOptionIfKnown(context, "preload", static_cast<int64_t>(Opt.MuxPreload * kMicroseconds));
    // The loop option is only looked for in the muxer's private data, and only when the format has
    // a private class.
    SetIntOptionIfKnown(context->oformat->priv_class ? context->priv_data : nullptr, "loop", Opt.LoopOutput);
    context->flags |= AVFMT_FLAG_NONBLOCK;
    if (Generic)
        ApplyContextOptions(context, Generic->FormatContext.get(), AV_OPT_FLAG_ENCODING_PARAM);
    // The dictionary is taken over and always freed here. Entries the muxer does not know stay in
    // it and are freed with it.
    if (AVDictionary* muxerOptions = MuxerPrivateOptions(context->oformat).release()) {
        if (context->priv_data)
            av_opt_set_dict(context->priv_data, &muxerOptions);
        av_dict_free(&muxerOptions);
    }
    // Reset after this output's streams took their ids, so the next output starts from zeros.
    StreamIdMap.fill(0);

    // A join's total duration is the sum of the input durations, or -1 when no input's duration is
    // known.
    if (joining) {
        joined_ = true;
        const int64_t sum = SumOfInputDurations(InputFiles, inputFileCount_);
        totalDuration_ = sum != 0 ? sum : -1;
    }
    for (int i = 0; i < entries; ++i)
        OutputFiles[outputFileCount_++] = output;
    return outputFileCount_;
}

} // namespace tarnel
