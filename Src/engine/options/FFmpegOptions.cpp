// SetOption: the engine's option vocabulary. Each name has one small handler in one table; a name
// the table does not know goes to the media libraries' own options (GenericOption).
#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"
#include "engine/options/OptionValues.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_map>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace tarnel {

namespace {

// Indexes into the per-kind arrays: MaxFrames (written by vframes, aframes and dframes) and the
// codec contexts that BitRate reads back from.
constexpr int kVideoKind = 0;
constexpr int kAudioKind = 1;
constexpr int kDataKind = 2;
// A bit rate that reads back from the codec context below this many bits per second makes BitRate
// warn, because the value was most likely meant in kbit/s; for example "b=800" reads back as 800
// and warns.
constexpr int kMinBitRate = 1000;

using S = std::string;

// Returns microseconds. When `duration` is true, av_parse_time reads a length such as "1:30"
// (MM:SS), giving 90000000; otherwise it reads a date. A parse failure throws, and the message
// names the option.
int64_t ParseTimeValue(const std::string& name, const std::string& value, bool duration) {
    int64_t us = 0;
    if (av_parse_time(&us, value.c_str(), duration ? 1 : 0) < 0)
        throw FFmpegException(Format("Invalid %s specification for %s: %s", duration ? "duration" : "date",
                                     name.c_str(), value.c_str()));
    return us;
}

// Reads the /proc/self/exe link, so it depends on Linux procfs. Any error gives an empty string,
// which leaves callers with a bare, relative file name.
std::string ExecutableDirectory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    std::string dir = exe.parent_path().string();
    // Adds one trailing slash, so "/opt/app/bin/tool" gives "/opt/app/bin/". An empty result stays
    // empty, and a result that already ends in '/' is not given another.
    return dir.empty() || dir.back() == '/' ? dir : dir + '/';
}

// Formats the local wall-clock time as six digits, so 14:05:09 gives "140509". The 16-byte buffer
// holds these six digits plus the terminator.
std::string LocalTimeHhNnSs() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H%M%S", &local);
    return text;
}

// Splits on runs of whitespace with no quoting, so "a  b" gives two words and a blank string gives
// none.
std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

} // namespace

// Every handler has the same signature so that Table can map option names to plain function
// pointers. The option name is passed in so that one handler can serve several names and branch on
// which one was given.
struct TOptionHandlers {
    using E = TCustomFFmpeg;
    using THandler = void (*)(E& e, const S& name, const S& value);

    // Accepts the option and only logs it, so these names never fall through to GenericOption.
    static void Ignore(E& e, const S& name, const S&) {
        Logger().Log(&e, llInfo, "Do nothing: option - " + name);
    }

    // Every pad option is rejected, whatever its value.
    static void Pad(E&, const S&, const S&) { throw FFmpegException("Please use vfilters=pad"); }

    // std::stoi throws std::invalid_argument or std::out_of_range for text that is not a number,
    // not FFmpegException. Zero is accepted; only negative counts are refused.
    static void Threads(E& e, const S& name, const S& value) {
        const int count = std::stoi(value);
        if (count < 0)
            throw FFmpegException(
                Format("Invalid value \"%s\" for option \"%s\"", value.c_str(), name.c_str()));
        e.Opt.ThreadCount = count;
    }

    static void TimeLimit(E& e, const S&, const S&) {
        Logger().Log(&e, llWarning, "Warning: -timelimit not implemented on Windows");
    }

    // An empty value keeps the previously asked-for format. "pgmyuv" is stored as "image2" with
    // PgmyuvHack set, so later code sees only image2 plus that flag.
    static void OutputFormat(E& e, const S&, const S& value) {
        if (value.empty())
            return;
        if (value == "pgmyuv") {
            e.Opt.LastAskedFormat = "image2";
            e.Opt.PgmyuvHack = true;
            Logger().Log(&e, llInfo, "pgmyuv format is deprecated, use image2");
            return;
        }
        e.Opt.LastAskedFormat = value;
    }

    // The capacity check comes before parsing. The count is advanced only after ParseStreamMap
    // returns, so a rejected or unparsable map leaves both the count and the array unchanged.
    static void StreamMap(E& e, const S&, const S& value) {
        if (e.StreamMapCount >= static_cast<int32_t>(e.StreamMaps.size()))
            throw FFmpegException(Format("Too many stream maps (at most %zu)", e.StreamMaps.size()));
        const TParsedStreamMap map = ParseStreamMap(value);
        e.StreamMaps[e.StreamMapCount++] = {map.FileIndex, map.StreamIndex, map.SyncFileIndex,
                                            map.SyncStreamIndex};
    }

    // Same fixed-capacity pattern as StreamMap: check, parse, then store and advance the count.
    static void MetadataMap(E& e, const S&, const S& value) {
        if (e.MetadataMapCount >= static_cast<int32_t>(e.MetadataMaps.size()))
            throw FFmpegException(Format("Too many metadata maps (at most %zu)", e.MetadataMaps.size()));
        const TParsedMetadataMap map = ParseMetadataMap(value);
        e.MetadataMaps[e.MetadataMapCount++] = {map.OutFile, map.InFile};
    }

    // The value is "stream<sep>scale". For "1:0.5", strtol reads 1 and stops at ':', one character
    // is skipped, and strtod reads 0.5. Base 0 also accepts "0x" hex indexes. With no separator,
    // strtod sees an empty string and the scale becomes 0.
    static void InputTsScale(E& e, const S&, const S& value) {
        const char* p = value.c_str();
        char* end = nullptr;
        const long stream = std::strtol(p, &end, 0);
        // Skips exactly one character, whatever it is, and only if the stream number did not end
        // the string.
        if (*end)
            ++end;
        const double scale = std::strtod(end, nullptr);
        if (stream < 0 || stream >= kMaxStreams)
            throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
        // The row used is the current input count, i.e. the slot of the next input file to be
        // opened, so this option must come before that file's input option.
        if (e.inputFileCount_ >= kMaxFiles)
            throw FFmpegException(Format("Too many input files (at most %d)", kMaxFiles));
        e.InputTsScale[e.inputFileCount_][stream] = scale;
    }

    // The date is parsed to microseconds and rounded to whole seconds, half away from zero:
    // 1500000 µs becomes 2.
    static void Timestamp(E& e, const S& name, const S& value) {
        e.Opt.RecordingTimestamp =
            std::llround(static_cast<double>(ParseTimeValue(name, value, false)) / 1e6);
    }

    // Splits at the first '=', so "title=a=b" stores key "title" with value "a=b". An empty key
    // such as "=x" is passed on as it stands.
    static void Metadata(E& e, const S&, const S& value) {
        const size_t equals = value.find('=');
        if (equals == std::string::npos)
            throw FFmpegException("Missing =");
        e.AddMetadata(value.substr(0, equals), value.substr(equals + 1));
    }

    // A norm prefix is stripped and passed on: "pal-dvd" becomes SetTarget("dvd", "pal", "ntsc").
    // Without a prefix the norm is "auto", which SetTarget does not recognise as a name, so it
    // works the norm out from the frame rate or the inputs.
    static void Target(E& e, const S&, const S& value) {
        static constexpr std::pair<std::string_view, const char*> kNormPrefixes[] = {
            {"pal-", "pal"}, {"ntsc-", "ntsc"}, {"film-", "film"}};
        for (const auto& [prefix, norm] : kNormPrefixes) {
            if (value.starts_with(prefix)) {
                e.SetTarget(value.substr(prefix.size()), norm, "ntsc");
                return;
            }
        }
        e.SetTarget(value, "auto", "ntsc");
    }

    // GenericOption stores the value first. The check runs only if that succeeded and a Generic
    // object exists. It reads "b" back from the audio context for "ab" and from the video context
    // for "b" and "vb", so it sees the value as the library parsed it.
    static void BitRate(E& e, const S& name, const S& value) {
        if (!e.GenericOption(name, value) || !e.Generic)
            return;
        AVCodecContext* context = e.Generic->CodecContexts[name == "ab" ? kAudioKind : kVideoKind].get();
        int64_t bitRate = 0;
        if (av_opt_get_int(context, "b", 0, &bitRate) >= 0 && bitRate < kMinBitRate)
            Logger().Log(
                &e, llWarning,
                "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
    }

    // An empty value keeps the current rate. av_parse_video_rate accepts forms such as "25",
    // "30000/1001" or a standard abbreviation.
    static void FrameRate(E& e, const S&, const S& value) {
        if (value.empty())
            return;
        AVRational rate{0, 0};
        if (av_parse_video_rate(&rate, value.c_str()) < 0)
            throw FFmpegException("Incorrect frame rate");
        e.Opt.FrameRate = rate;
    }

    // An empty value keeps the current size. av_parse_video_size accepts "WxH" such as "640x480"
    // or a named size.
    static void FrameSize(E& e, const S&, const S& value) {
        if (value.empty())
            return;
        int width = 0;
        int height = 0;
        if (av_parse_video_size(&width, &height, value.c_str()) < 0)
            throw FFmpegException("Incorrect frame size");
        e.Opt.FrameWidth = width;
        e.Opt.FrameHeight = height;
    }

    // A negative or infinite ratio would only fail later, far from the option that caused it.
    static void Aspect(E& e, const S&, const S& value) {
        const double ratio = ParseAspect(value);
        // Written as a negated comparison so that a NaN ratio fails along with zero and negative
        // values.
        if (!(ratio > 0.0) || !std::isfinite(ratio))
            throw FFmpegException("Incorrect aspect ratio specification.");
        e.Opt.FrameAspectRatio = static_cast<float>(ratio);
    }

    // "list" only logs: first a header line (from AV_PIX_FMT_NONE), then one line per known pixel
    // format. It leaves the chosen format untouched.
    static void PixelFormat(E& e, const S&, const S& value) {
        if (value == "list") {
            char line[128];
            Logger().Log(&e, llInfo, av_get_pix_fmt_string(line, sizeof line, AV_PIX_FMT_NONE));
            for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d))
                Logger().Log(&e, llInfo, av_get_pix_fmt_string(line, sizeof line, av_pix_fmt_desc_get_id(d)));
            return;
        }
        const AVPixelFormat format = av_get_pix_fmt(value.c_str());
        if (format == AV_PIX_FMT_NONE)
            throw FFmpegException(Format("Unknown pixel format requested: %s", value.c_str()));
        e.Opt.FramePixelFormat = format;
    }

    // "list" logs a header and every sample format below AV_SAMPLE_FMT_NB. Any other value is
    // stored as av_get_sample_fmt returns it; for an unknown name that is AV_SAMPLE_FMT_NONE.
    static void SampleFormat(E& e, const S&, const S& value) {
        if (value == "list") {
            char line[128];
            Logger().Log(&e, llInfo, av_get_sample_fmt_string(line, sizeof line, AV_SAMPLE_FMT_NONE));
            for (int format = 0; format < AV_SAMPLE_FMT_NB; ++format)
                Logger().Log(
                    &e, llInfo,
                    av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format)));
            return;
        }
        e.Opt.AudioSampleFormat = av_get_sample_fmt(value.c_str());
    }

    // A zero or negative band returns silently, without cropping or a deprecation warning.
    // Otherwise the option name picks the edge, and the warning uses the table's second column.
    static void Crop(E& e, const S& name, const S& value) {
        const int band = std::stoi(value);
        if (band <= 0)
            return;
        static constexpr std::tuple<std::string_view, const char*, E::TCropEdge> kCropNames[] = {
            {"croptop", "CropTop", E::TCropEdge::Top},
            {"cropbottom", "CropBottom", E::TCropEdge::Bottom},
            {"cropleft", "CropLeft", E::TCropEdge::Left},
            {"cropright", "CropRight", E::TCropEdge::Right}};
        for (const auto& [option, oldName, edge] : kCropNames) {
            if (name != option)
                continue;
            e.CropEdge(edge, band);
            Logger().LogFmt(&e, llWarning, "%s is deprecated in favor of the crop avfilter", oldName);
        }
    }

    // Only values in (0, 255] are accepted. The negated form also rejects NaN.
    static void QScale(E& e, const S&, const S& value) {
        const double q = std::stod(value);
        if (!(q > 0.0 && q <= 255.0))
            throw FFmpegException("qscale must be > 0.0 and <= 255");
        e.Opt.VideoQScale = static_cast<float>(q);
    }

    // Shared by vcodec, acodec and scodec. An empty value changes nothing; "copy" sets the
    // stream-copy flag and leaves the name empty; any other value becomes the codec name.
    static void SelectCodec(std::string& codecName, bool& streamCopy, const S& value) {
        if (value.empty())
            return;
        codecName.clear();
        if (value == "copy")
            streamCopy = true;
        else
            codecName = value;
    }

    // Any value other than 1 or 2 throws, and Opt.Pass is left as it was.
    static void Pass(E& e, const S&, const S& value) {
        const int pass = std::stoi(value);
        if (pass != 1 && pass != 2)
            throw FFmpegException("pass number can be only 1 or 2");
        e.Opt.Pass = pass;
    }

    // The value is ignored. The name is built from the executable's directory and the local time,
    // e.g. "/opt/app/bin/vstats_140509.log", or just "vstats_140509.log" when the directory cannot
    // be read.
    static void Vstats(E& e, const S&, const S&) {
        e.Opt.VstatsFileName =
            Format("%svstats_%s.log", ExecutableDirectory().c_str(), LocalTimeHhNnSs().c_str());
    }

    // The value is split into whitespace-separated words before it is handed to VideoHooks.Add.
    // UsingVideoHook is set only when Add returns a non-negative result.
    static void VideoHook(E& e, const S&, const S& value) {
        const std::vector<std::string> args = SplitWords(value);
        if (e.VideoHooks.Add(args) < 0)
            throw FFmpegException(Format("Could not add the video hook \"%s\"", value.c_str()));
        e.Opt.UsingVideoHook = true;
    }

    // Serves both vf and vfilters. An empty value keeps the earlier filter string instead of
    // clearing it.
    static void VideoFilters(E& e, const S&, const S& value) {
        if (!value.empty())
            e.Opt.VideoFilters = value;
    }

    // Any name other than "intra_matrix" writes the inter matrix.
    static void Matrix(E& e, const S& name, const S& value) {
        (name == "intra_matrix" ? e.Opt.IntraMatrix : e.Opt.InterMatrix) = ParseMatrix(value);
    }

    // An empty value keeps the existing tag. `lengthMessage` is handed to ParseCodecTag for its
    // length error.
    static void CodecTag(uint32_t& tag, const S& value, const char* lengthMessage) {
        if (!value.empty())
            tag = ParseCodecTag(value, lengthMessage);
    }

    // The stream is added to the most recently created output file, so this option must follow at
    // least one output. Any name other than newvideo or newaudio creates a subtitle stream.
    static void NewStream(E& e, const S& name, const S&) {
        if (e.outputFileCount_ <= 0)
            throw FFmpegException("At least one output file must be specified");
        TOutputFile& output = *e.OutputFiles[e.outputFileCount_ - 1];
        if (name == "newvideo")
            e.NewVideoStream(output);
        else if (name == "newaudio")
            e.NewAudioStream(output);
        else
            e.NewSubtitleStream(output);
    }

    // Expects "index:value", e.g. "0:256" sets StreamIdMap[0] to 256. A colon at the start, at the
    // end, or missing entirely is rejected before stoi runs.
    static void StreamId(E& e, const S& name, const S& value) {
        const size_t colon = value.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
            throw FFmpegException(
                Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                       value.c_str(), name.c_str()));
        const int index = std::stoi(value.substr(0, colon));
        if (index < 0 || index >= static_cast<int>(e.StreamIdMap.size()))
            throw FFmpegException(Format("Stream id index %d is outside the table (0 to %zu)", index,
                                         e.StreamIdMap.size() - 1));
        e.StreamIdMap[index] = std::stoi(value.substr(colon + 1));
    }

    // The value is trimmed, and the filter is looked up by the part before '=' (or by the whole
    // spec when there is no '='). The full spec, arguments included, is what gets stored.
    static void BitstreamFilter(E& e, const S& name, const S& value) {
        const std::string spec = TrimText(value);
        const size_t equals = spec.find('=');
        const std::string filterName =
            equals != std::string::npos && equals > 0 ? spec.substr(0, equals) : spec;
        if (spec.empty() || spec[0] == '=' || !av_bsf_get_by_name(filterName.c_str()))
            throw FFmpegException(Format("Unknown bitstream filter %s", spec.c_str()));
        // vbsf selects the video chain, absf the audio chain, and any other name the subtitle
        // chain.
        TBsfChain& chain = name == "vbsf"   ? e.Opt.VideoBsfChain
                           : name == "absf" ? e.Opt.AudioBsfChain
                                            : e.Opt.SubtitleBsfChain;
        // Appended, so repeated options build up a chain in the order they were given.
        chain.push_back(spec);
    }

    // The option name (apre, vpre, spre or fpre) becomes ApplyPreset's kind, which decides whether
    // built-in presets are searched at all.
    static void Preset(E& e, const S& name, const S& value) { e.ApplyPreset(name, value); }

    static const std::unordered_map<std::string_view, THandler>& Table();
};

// Built once on the first call, as a function-local static; C++ makes that initialisation
// thread-safe. The keys are views of string literals, so they stay valid for the whole program.
const std::unordered_map<std::string_view, TOptionHandlers::THandler>& TOptionHandlers::Table() {
    using H = TOptionHandlers;
    // Several names share one handler, which tells them apart by the name it receives. A name
    // missing from this table goes to GenericOption.
    static const std::unordered_map<std::string_view, THandler> table = {
        {"L", Ignore},
        {"h", Ignore},
        {"version", Ignore},
        {"formats", Ignore},
        {"codecs", Ignore},
        {"bsfs", Ignore},
        {"protocols", Ignore},
        {"filters", Ignore},
        {"i", Ignore},
        {"y", Ignore},
        {"benchmark", Ignore},
        {"threads", Threads},
        {"padtop", Pad},
        {"padbottom", Pad},
        {"padleft", Pad},
        {"padright", Pad},
        {"padcolor", Pad},
        {"loglevel", [](E&, const S&, const S& v) { Logger().SetLogLevelByName(v); }},
        {"timelimit", TimeLimit},
        {"f", OutputFormat},
        {"map", StreamMap},
        {"map_meta_data", MetadataMap},
        {"t", [](E& e, const S& n, const S& v) { e.SetRecordingTime(ParseTimeValue(n, v, true)); }},
        {"fs", [](E& e, const S&, const S& v) { e.Opt.LimitFileSize = std::stoll(v); }},
        {"ss", [](E& e, const S& n, const S& v) { e.Opt.StartTime = ParseTimeValue(n, v, true); }},
        {"itsoffset", [](E& e, const S& n, const S& v) { e.Opt.InputTsOffsetOption = ParseTimeValue(n, v, true); }},
        {"itsscale", H::InputTsScale},
        {"timestamp", Timestamp},
        {"metadata", H::Metadata},
        {"dframes", [](E& e, const S&, const S& v) { e.Opt.MaxFrames[kDataKind] = std::stoi(v); }},
        {"dump", [](E& e, const S&, const S& v) { e.Opt.PacketDump = OptionBool(v); }},
        {"hex", [](E& e, const S&, const S& v) { e.Opt.HexDump = OptionBool(v); }},
        {"re", [](E& e, const S&, const S& v) { e.Opt.RateEmulation = OptionBool(v); }},
        {"loop_input", [](E& e, const S&, const S& v) { e.Opt.LoopInput = OptionBool(v); }},
        {"loop_output", [](E& e, const S&, const S& v) { e.Opt.LoopOutput = std::stoi(v); }},
        {"v", [](E& e, const S&, const S& v) { e.SetVerbosity(std::stoi(v)); }},
        {"target", Target},
        {"vsync", [](E& e, const S&, const S& v) { e.Opt.VideoSync = std::stoi(v); }},
        {"async", [](E& e, const S&, const S& v) { e.Opt.AudioSync = std::stoi(v); }},
        {"adrift_threshold", [](E& e, const S&, const S& v) { e.Opt.AudioDriftThreshold = std::stof(v); }},
        {"vglobal", [](E& e, const S&, const S& v) { e.Opt.VideoGlobalHeader = std::stoi(v); }},
        {"copyts", [](E& e, const S&, const S&) { e.Opt.CopyTs = true; }},
        {"shortest", [](E& e, const S&, const S& v) { e.Opt.Shortest = OptionBool(v); }},
        {"dts_delta_threshold", [](E& e, const S&, const S& v) { e.Opt.DtsDeltaThreshold = std::stof(v); }},
        {"programid", [](E& e, const S&, const S& v) { e.Opt.ProgramId = std::stoi(v); }},
        {"xerror", [](E& e, const S&, const S&) { e.Opt.ExitOnError = true; }},
        {"copyinkf", [](E& e, const S&, const S& v) { e.Opt.CopyInitialNonKeyframes = std::stoi(v); }},
        {"b", BitRate},
        {"vb", BitRate},
        {"ab", BitRate},
        {"vframes", [](E& e, const S&, const S& v) { e.Opt.MaxFrames[kVideoKind] = std::stoi(v); }},
        {"r", H::FrameRate},
        {"s", FrameSize},
        {"aspect", Aspect},
        {"pix_fmt", H::PixelFormat},
        {"croptop", Crop},
        {"cropbottom", Crop},
        {"cropleft", Crop},
        {"cropright", Crop},
        {"intra", [](E& e, const S&, const S& v) { e.Opt.IntraOnly = OptionBool(v); }},
        {"vn", [](E& e, const S&, const S& v) { e.Opt.VideoDisable = OptionBool(v); }},
        {"vdt", [](E& e, const S&, const S& v) { e.Opt.VideoDiscard = std::stoi(v); }},
        {"qscale", QScale},
        {"rc_override", [](E& e, const S&, const S& v) { e.Opt.RcOverride = v; }},
        {"vcodec",
         [](E& e, const S&, const S& v) { SelectCodec(e.Opt.VideoCodecName, e.Opt.VideoStreamCopy, v); }},
        {"me_threshold", [](E& e, const S&, const S& v) { e.Opt.MeThreshold = std::stoi(v); }},
        {"sameq", [](E& e, const S&, const S& v) { e.Opt.SameQuality = OptionBool(v); }},
        {"pass", H::Pass},
        {"passlogfile", [](E& e, const S&, const S& v) { e.Opt.PassLogPrefix = v; }},
        {"deinterlace", [](E& e, const S&, const S& v) { e.Opt.Deinterlace = OptionBool(v); }},
        {"psnr", [](E& e, const S&, const S& v) { e.Opt.Psnr = OptionBool(v); }},
        {"vstats", Vstats},
        {"vstats_file", [](E& e, const S&, const S& v) { e.Opt.VstatsFileName = v; }},
        {"vhook", VideoHook},
        {"vfilters", VideoFilters},
        {"vf", VideoFilters},
        {"source_vf", [](E& e, const S&, const S& v) { e.Opt.SourceFilters = v; }},
        {"intra_matrix", Matrix},
        {"inter_matrix", Matrix},
        {"top", [](E& e, const S&, const S& v) { e.Opt.TopFieldFirst = std::stoi(v); }},
        {"dc", [](E& e, const S&, const S& v) { e.Opt.IntraDcPrecision = std::stoi(v); }},
        {"vtag",
         [](E& e, const S&, const S& v) { CodecTag(e.Opt.VideoCodecTag, v, "video tag parameter must be 4 chars"); }},
        {"newvideo", NewStream},
        {"vlang", [](E& e, const S&, const S& v) { e.Opt.VideoLanguage = v; }},
        {"qphist", [](E& e, const S&, const S& v) { e.Opt.QpHistogram = OptionBool(v); }},
        {"force_fps", [](E& e, const S&, const S& v) { e.Opt.ForceFps = OptionBool(v); }},
        {"autorotate", [](E& e, const S&, const S& v) { e.Opt.AutoRotate = OptionBool(v); }},
        {"streamid", StreamId},
        {"aframes", [](E& e, const S&, const S& v) { e.Opt.MaxFrames[kAudioKind] = std::stoi(v); }},
        {"aq", [](E& e, const S&, const S& v) { e.Opt.AudioQScale = std::stof(v); }},
        {"ar",
         [](E& e, const S&, const S& v) {
             // A zero or negative rate is ignored and the earlier rate is kept.
             if (const int rate = std::stoi(v); rate > 0)
                 e.Opt.AudioSampleRate = rate;
         }},
        {"ac",
         [](E& e, const S&, const S& v) {
             // A zero or negative channel count is ignored and the earlier count is kept.
             if (const int channels = std::stoi(v); channels > 0)
                 e.Opt.AudioChannels = channels;
         }},
        {"an", [](E& e, const S&, const S& v) { e.Opt.AudioDisable = OptionBool(v); }},
        {"acodec",
         [](E& e, const S&, const S& v) { SelectCodec(e.Opt.AudioCodecName, e.Opt.AudioStreamCopy, v); }},
        {"atag",
         [](E& e, const S&, const S& v) { CodecTag(e.Opt.AudioCodecTag, v, "audio tag parameter must be 4 chars"); }},
        {"vol", [](E& e, const S&, const S& v) { e.Opt.AudioVolume = std::stoi(v); }},
        {"newaudio", NewStream},
        {"alang", [](E& e, const S&, const S& v) { e.Opt.AudioLanguage = v; }},
        {"af", [](E& e, const S&, const S& v) { e.Opt.AudioFilters = v; }},
        {"afilters", [](E& e, const S&, const S& v) { e.Opt.AudioFilters = v; }},
        {"sample_fmt", SampleFormat},
        {"sn", [](E& e, const S&, const S& v) { e.Opt.SubtitleDisable = OptionBool(v); }},
        {"scodec",
         [](E& e, const S&, const S& v) { SelectCodec(e.Opt.SubtitleCodecName, e.Opt.SubtitleStreamCopy, v); }},
        {"newsubtitle", NewStream},
        {"slang", [](E& e, const S&, const S& v) { e.Opt.SubtitleLanguage = v; }},
        {"stag",
         [](E& e, const S&, const S& v) {
             // An empty tag value keeps the current subtitle tag.
             CodecTag(e.Opt.SubtitleCodecTag, v, "subtitle tag parameter must be 4 chars");
         }},
        {"vc", [](E& e, const S&, const S& v) { e.Opt.VideoChannel = std::stoi(v); }},
        {"tvstd", [](E& e, const S&, const S& v) { e.Opt.VideoStandard = v; }},
        {"isync", [](E& e, const S&, const S& v) { e.Opt.InputSync = OptionBool(v); }},
        {"pipeline", [](E& e, const S&, const S& v) { e.Opt.Pipeline = OptionBool(v); }},
        {"muxdelay", [](E& e, const S&, const S& v) { e.Opt.MuxMaxDelay = std::stof(v); }},
        {"muxpreload", [](E& e, const S&, const S& v) { e.Opt.MuxPreload = std::stof(v); }},
        {"absf", BitstreamFilter},
        {"vbsf", BitstreamFilter},
        {"sbsf", BitstreamFilter},
        {"apre", H::Preset},
        {"vpre", H::Preset},
        {"spre", H::Preset},
        {"fpre", H::Preset},
    };
    return table;
}

// Unknown names go to GenericOption, and its result is not checked here.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    const auto& table = TOptionHandlers::Table();
    if (const auto handler = table.find(name); handler != table.end())
        handler->second(*this, name, value);
    else
        GenericOption(name, value);
}

} // namespace tarnel
