/*
 * Maps the old option and encoder vocabulary onto the current libraries. TranslateLegacyOption
 * takes one path per option: "flags" and "flags2" are split into tokens and those that became
 * encoder options are moved out, old-style "partitions" lists are rewritten, renamed options get
 * their new name and, where listed, new values, and anything else passes unchanged. Each rewrite
 * depends on the caller's encoderKnows callback, so nothing is moved to an option that no chosen
 * encoder has. CurrentEncoderName swaps a missing or experimental encoder for an available alias
 * and logs each old name once per process through a mutex-guarded set.
 */
#include "engine/options/OptionTranslation.h"

#include "base/FFUtils.h"
#include "base/FFmpegLogger.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace tarnel {

namespace {

// An option that an encoder took over under another name, with the old values that changed.
struct TRenamedOption {
    const char* Legacy;
    const char* Current;
    std::vector<std::pair<const char*, const char*>> Values;
};

// Built on first use; a function-local static is initialised once even with concurrent callers. A
// value not listed in Values passes through TranslateValue unchanged.
const std::vector<TRenamedOption>& RenamedOptions() {
    static const std::vector<TRenamedOption> table = {
        {"directpred", "direct-pred", {{"0", "none"}, {"1", "spatial"}, {"2", "temporal"}, {"3", "auto"}}},
        {"cqp", "qp", {}},
        {"me_method", "motion-est", {{"epzs", "dia"}, {"full", "esa"}}},
        {"wpredp", "weightp", {{"0", "none"}, {"1", "simple"}, {"2", "smart"}}},
        {"aq_mode", "aq-mode", {}},
        {"aq_strength", "aq-strength", {}},
        {"rc_lookahead", "rc-lookahead", {}},
    };
    return table;
}

// A flag of "flags" or "flags2" that became an encoder option of its own.
struct TFlagOption {
    const char* Option;
    const char* Flag;
    const char* Current;
    const char* OnValue;
    const char* OffValue;
};

// Example: "-bpyramid" in flags2 becomes b-pyramid=none, while "+bpyramid" or a bare "bpyramid"
// becomes b-pyramid=normal.
constexpr TFlagOption kFlagOptions[] = {
    {"flags", "loop", "deblock", "1", "0"},
    {"flags", "scan_offset", "scan_offset", "1", "0"},
    {"flags2", "bpyramid", "b-pyramid", "normal", "none"},
    {"flags2", "mixed_refs", "mixed-refs", "1", "0"},
    {"flags2", "wpred", "weightb", "1", "0"},
    {"flags2", "dct8x8", "8x8dct", "1", "0"},
    {"flags2", "fastpskip", "fast-pskip", "1", "0"},
    {"flags2", "mbtree", "mbtree", "1", "0"},
    {"flags2", "aud", "aud", "1", "0"},
    {"flags2", "psy", "psy", "1", "0"},
    {"flags2", "ssim", "ssim", "1", "0"},
};

// The old partition flags and today's partition names, in the order they are listed.
constexpr std::pair<const char*, const char*> kPartitions[] = {
    {"parti8x8", "i8x8"}, {"parti4x4", "i4x4"}, {"partp8x8", "p8x8"},
    {"partp4x4", "p4x4"}, {"partb8x8", "b8x8"},
};

// Options that the old vocabulary meant for one kind of stream only.
constexpr std::pair<const char*, int> kSingleKindOptions[] = {
    {"b", AV_OPT_FLAG_VIDEO_PARAM},
};

// Encoder names with no encoder (or only an experimental one) here, and what replaces them.
constexpr std::pair<const char*, const char*> kEncoderAliases[] = {
    {"libfaac", "aac"},           {"libfdk_aac", "aac"},
    {"libvo_aacenc", "aac"},      {"libaacplus", "aac"},
    {"vorbis", "libvorbis"},      {"libxvid", "mpeg4"},
    {"theora", "libtheora"},      {"mp3", "libmp3lame"},
    {"h264", "libx264"},          {"amr_nb", "libopencore_amrnb"},
    {"amr_wb", "libvo_amrwbenc"},
};

struct TFlagToken {
    char Sign; // '+', '-' or 0
    std::string Name;
};

// "+a-b+c" → {+a, -b, +c}; a name without a sign counts as set.
std::vector<TFlagToken> SplitFlags(const std::string& value) {
    // A sign opens a new token, and characters before the first sign form an unsigned token, so
    // "a+b" gives {a, +b}. Doubled or trailing signs leave empty tokens that are dropped at the
    // end, so "+a++b-" gives {+a, +b}.
    std::vector<TFlagToken> tokens;
    for (char c : value) {
        if (c == '+' || c == '-') {
            tokens.push_back({c, {}});
            continue;
        }
        if (tokens.empty())
            tokens.push_back({0, {}});
        tokens.back().Name += c;
    }
    std::erase_if(tokens, [](const TFlagToken& token) { return token.Name.empty(); });
    return tokens;
}

std::string JoinFlags(const std::vector<TFlagToken>& tokens) {
    std::string text;
    for (const TFlagToken& token : tokens) {
        if (token.Sign)
            text += token.Sign;
        text += token.Name;
    }
    return text;
}

const TFlagOption* FindFlagOption(const std::string& option, const std::string& flag) {
    for (const TFlagOption& entry : kFlagOptions)
        if (option == entry.Option && flag == entry.Flag)
            return &entry;
    return nullptr;
}

std::vector<TOptionSetting> TranslateFlags(const std::string& name, const std::string& value,
                                           const std::function<bool(const std::string&)>& encoderKnows) {
    // Tokens are split into those that move to an encoder option and those that stay in the
    // generic flags, keeping their order and signs.
    std::vector<TFlagToken> generic;
    std::vector<TOptionSetting> encoderSettings;
    for (const TFlagToken& token : SplitFlags(value)) {
        const TFlagOption* entry = FindFlagOption(name, token.Name);
        // Example: flags2 "+dct8x8+fast", with an encoder that knows "8x8dct", gives {flags2
        // "+fast"}, {8x8dct "1"}; the generic remainder comes first.
        if (entry && encoderKnows(entry->Current))
            encoderSettings.push_back({entry->Current, token.Sign == '-' ? entry->OffValue : entry->OnValue});
        else
            generic.push_back(token);
    }
    // When nothing moved, the original text is returned as given, not rebuilt from tokens.
    if (encoderSettings.empty())
        return {{name, value}};
    std::vector<TOptionSetting> settings;
    if (!generic.empty())
        settings.push_back({name, JoinFlags(generic)});
    settings.insert(settings.end(), encoderSettings.begin(), encoderSettings.end());
    return settings;
}

bool IsOldPartitionSyntax(const std::string& value) {
    // The current form lists names such as "i8x8,p8x8"; any occurrence of "part" marks the old
    // flag form.
    return value.find("part") != std::string::npos;
}

// "+parti8x8-parti4x4+partp8x8" → "i8x8,p8x8"; nothing set → "none".
std::string TranslatePartitions(const std::string& value) {
    // The set lets later tokens win, so "+parti8x8-parti8x8" disables it again. Names not in
    // kPartitions are dropped, and the output follows kPartitions order, so "+partp8x8+parti8x8"
    // gives "i8x8,p8x8".
    std::set<std::string> enabled;
    for (const TFlagToken& token : SplitFlags(value)) {
        if (token.Sign == '-')
            enabled.erase(token.Name);
        else
            enabled.insert(token.Name);
    }
    std::string list;
    for (const auto& [flag, current] : kPartitions) {
        if (!enabled.count(flag))
            continue;
        if (!list.empty())
            list += ',';
        list += current;
    }
    return list.empty() ? "none" : list;
}

std::string TranslateValue(const TRenamedOption& option, const std::string& value) {
    for (const auto& [legacy, current] : option.Values)
        if (value == legacy)
            return current;
    return value;
}

bool IsUsableEncoder(const AVCodec* codec) {
    return codec && !(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL);
}

// Keyed by the old name alone, once per process. The log call runs outside the lock, at llVerbose.
void WarnAliasOnce(const std::string& name, const std::string& alias, const void* sender) {
    static std::mutex mutex;
    static std::set<std::string> warned; // guarded by mutex
    {
        std::lock_guard lock(mutex);
        if (!warned.insert(name).second)
            return;
    }
    Logger().LogFmt(sender, llVerbose, "Encoder \"%s\" is not available here; using \"%s\" instead",
                    name.c_str(), alias.c_str());
}

} // namespace

std::vector<TOptionSetting>
TranslateLegacyOption(const std::string& name, const std::string& value,
                      const std::function<bool(const std::string&)>& encoderKnows) {
    if (name == "flags" || name == "flags2")
        return TranslateFlags(name, value, encoderKnows);
    // Old partition syntax is rewritten only when an encoder has a "partitions" option; otherwise
    // the value reaches the generic targets untouched.
    if (name == "partitions" && IsOldPartitionSyntax(value) && encoderKnows(name))
        return {{name, TranslatePartitions(value)}};
    // The first matching entry whose current name an encoder knows is used. Without such an
    // encoder the old name is kept, so "cqp" stays "cqp".
    for (const TRenamedOption& option : RenamedOptions())
        if (name == option.Legacy && encoderKnows(option.Current))
            return {{option.Current, TranslateValue(option, value)}};
    return {{name, value}};
}

// The renamed options' current names come first, then the flag options' names, then "partitions".
std::vector<std::string> TranslatedOptionNames() {
    std::vector<std::string> names;
    for (const TRenamedOption& option : RenamedOptions())
        names.emplace_back(option.Current);
    for (const TFlagOption& flag : kFlagOptions)
        names.emplace_back(flag.Current);
    names.emplace_back("partitions");
    return names;
}

std::vector<std::string> LegacyOptionNames() {
    std::vector<std::string> names;
    for (const TRenamedOption& option : RenamedOptions())
        names.emplace_back(option.Legacy);
    return names;
}

bool LegacyOptionAppliesTo(const std::string& name, int typeMask) {
    // Mask 0 accepts every name. Example: "b" gives false with AV_OPT_FLAG_AUDIO_PARAM and true
    // with AV_OPT_FLAG_VIDEO_PARAM; names not in kSingleKindOptions are accepted for any mask.
    if (typeMask == 0)
        return true;
    for (const auto& [option, mask] : kSingleKindOptions)
        if (name == option)
            return (typeMask & mask) != 0;
    return true;
}

std::string CurrentEncoderName(const std::string& name, const void* sender) {
    const auto alias = std::find_if(std::begin(kEncoderAliases), std::end(kEncoderAliases),
                                    [&](const auto& entry) { return name == entry.first; });
    // A name that is not an alias key, or whose own encoder exists and is not experimental, is
    // kept. Example: "libfaac" with no encoder here becomes "aac" when an "aac" encoder exists.
    if (alias == std::end(kEncoderAliases) || IsUsableEncoder(avcodec_find_encoder_by_name(name.c_str())))
        return name;
    // When the replacement has no encoder either, the original name is returned and nothing is
    // logged.
    if (!avcodec_find_encoder_by_name(alias->second))
        return name;
    WarnAliasOnce(name, alias->second, sender);
    return alias->second;
}

} // namespace tarnel
