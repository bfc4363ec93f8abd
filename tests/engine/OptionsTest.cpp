/*
 * Exercises the engine's option parser and where its values go. Each option is given by name with
 * a text value through SetOption, and the tests check the resulting TOptionState fields, the exact
 * FFmpegException messages and the lines captured in the log. OptionsEngine reopens protected
 * members so tests can reach the generic codec contexts, the per-encoder private option
 * dictionaries, the input time-scale table and the stream, metadata and stream-id maps. The
 * table-driven test gives every row a fresh engine, so no option state carries from one row to the
 * next. Later tests copy recorded options into real libavcodec contexts and open libx264 with
 * them, which proves that translated legacy names and built-in presets are accepted.
 */
#include "LogCapture.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"
#include "engine/options/BuiltinPresets.h"
#include "engine/options/OptionTranslation.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

extern "C" {
#include <libavutil/opt.h>
}

using namespace tarnel;

namespace {

class OptionsEngine : public TCustomFFmpeg {
public:
    // Reset runs before any SetOption, so every engine starts from the state that the
    // default-constructed kDefaults is compared against.
    OptionsEngine() { Reset(); }
    using TCustomFFmpeg::ApplyContextOptions;
    using TCustomFFmpeg::EncoderPrivateOptions;
    using TCustomFFmpeg::Generic;
    using TCustomFFmpeg::InputTsScale;
    using TCustomFFmpeg::MetadataMapCount;
    using TCustomFFmpeg::MetadataMaps;
    using TCustomFFmpeg::StreamIdMap;
    using TCustomFFmpeg::StreamMapCount;
    using TCustomFFmpeg::StreamMaps;

    // The tests pass index 0 together with video flags and index 1 together with audio flags.
    // Generic keeps ownership of the context; only a raw pointer is lent out.
    AVCodecContext* GenericContext(int index) { return Generic->CodecContexts[index].get(); }
};

class OptionsTest : public ::testing::Test {
protected:
    // Runs before every test. If the library set cannot be loaded, the test stops here and shows
    // the loader's last error.
    void SetUp() override { ASSERT_TRUE(Loader().LoadSet(kConverterLibraries)) << Loader().LastLoadError(); }
    bool Logged(TLogLevel level, const std::string& text) const { return log_.Logged(level, text); }

    // Collects log lines for the lifetime of the fixture, so Logged only sees what this test
    // caused.
    test::LogCapture log_;
};

using TSteps = std::vector<std::pair<std::string, std::string>>;

// One row of the table. The steps are applied in order. When Error is set, the last step must
// throw exactly that message and Check stays null. Otherwise Check inspects the engine after the
// last step.
struct TOptionCase {
    const char* Label;
    TSteps Steps;
    const char* Error; // message of an FFmpegException raised by the last step, or null
    // Called only for rows whose Error is null, and every such row supplies one.
    std::function<void(OptionsEngine& engine)> Check;
};

// The default-constructed option state, used as the expected value where an option must leave a
// field untouched.
const TOptionState kDefaults{};

// Builds a new vector on each call. Each row's Label is shown through SCOPED_TRACE when one of its
// expectations fails.
std::vector<TOptionCase> OptionCases() {
    return {
        {"empty boolean is true",
         {{"dump", ""}},
         nullptr,
         [](auto& e) {
             EXPECT_TRUE(e.Options().PacketDump);
         }},
        {"boolean 0 is false",
         {{"dump", ""}, {"dump", "0"}},
         nullptr,
         [](auto& e) {
             EXPECT_FALSE(e.Options().PacketDump);
         }},
        {"other boolean text is true",
         {{"shortest", "no"}},
         nullptr,
         [](auto& e) {
             EXPECT_TRUE(e.Options().Shortest);
         }},
        {"qscale 0", {{"qscale", "0"}}, "qscale must be > 0.0 and <= 255", nullptr},
        {"qscale 255.5", {{"qscale", "255.5"}}, "qscale must be > 0.0 and <= 255", nullptr},
        {"qscale 255",
         {{"qscale", "255"}},
         nullptr,
         [](auto& e) {
             EXPECT_FLOAT_EQ(e.Options().VideoQScale, 255.0f);
         }},
        {"pass 3", {{"pass", "3"}}, "pass number can be only 1 or 2", nullptr},
        {"pass 2",
         {{"pass", "2"}},
         nullptr,
         [](auto& e) {
             EXPECT_EQ(e.Options().Pass, 2);
         }},
        {"ar 0 and ac -1 keep defaults",
         {{"ar", "0"}, {"ac", "-1"}},
         nullptr,
         [](auto& e) {
             // Sample rate 0 and channel count -1 are taken as "not given", so both fields keep
             // their default values instead of being overwritten.
             EXPECT_EQ(e.Options().AudioSampleRate, kDefaults.AudioSampleRate);
             EXPECT_EQ(e.Options().AudioChannels, kDefaults.AudioChannels);
         }},
        {"ar 48000",
         {{"ar", "48000"}},
         nullptr,
         [](auto& e) {
             EXPECT_EQ(e.Options().AudioSampleRate, 48000);
         }},
        {"aspect 16:0", {{"aspect", "16:0"}}, "Incorrect aspect ratio specification.", nullptr},
        {"aspect negative", {{"aspect", "-4:3"}}, "Incorrect aspect ratio specification.", nullptr},
        {"aspect 4:3",
         {{"aspect", "4:3"}},
         nullptr,
         [](auto& e) {
             // 4:3 is stored as a float ratio of about 1.3333, so the check allows a tolerance of
             // 1e-4 rather than requiring an exact match.
             EXPECT_NEAR(e.Options().FrameAspectRatio, 4.0 / 3.0, 1e-4);
         }},
        {"aspect 1.78",
         {{"aspect", "1.78"}},
         nullptr,
         [](auto& e) {
             // A plain decimal is stored unchanged, so an exact float comparison works.
             EXPECT_FLOAT_EQ(e.Options().FrameAspectRatio, 1.78f);
         }},
        {"croptop 0 ignored",
         {{"s", "320x240"}, {"croptop", "0"}},
         nullptr,
         [](auto& e) {
             // A zero crop is ignored, so the height set by "s" stays 240.
             EXPECT_EQ(e.Options().CropTop, 0);
             EXPECT_EQ(e.Options().FrameHeight, 240);
         }},
        {"croptop 10",
         {{"s", "320x240"}, {"croptop", "10"}},
         nullptr,
         [](auto& e) {
             // The crop is subtracted from the frame height set by the earlier "s": 240 - 10 =
             // 230.
             EXPECT_EQ(e.Options().CropTop, 10);
             EXPECT_EQ(e.Options().FrameHeight, 230);
         }},
        {"croptop = height",
         {{"s", "320x240"}, {"croptop", "240"}},
         "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and "
         "scale "
         "second.",
         nullptr},
        {"cropright = width",
         {{"s", "320x240"}, {"cropright", "320"}},
         "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first "
         "and scale "
         "second.",
         nullptr},
        {"f pgmyuv",
         {{"f", "pgmyuv"}},
         nullptr,
         [](auto& e) {
             // pgmyuv is not kept as a format name: image2 is asked for instead, and PgmyuvHack
             // records the difference.
             EXPECT_EQ(e.Options().LastAskedFormat, "image2");
             EXPECT_TRUE(e.Options().PgmyuvHack);
         }},
        {"threads 3",
         {{"threads", "3"}},
         nullptr,
         [](auto& e) {
             EXPECT_EQ(e.Options().ThreadCount, 3);
         }},
        {"y and i",
         {{"y", ""}, {"i", "in.avi"}},
         nullptr,
         [](auto& e) {
             // Neither "y" nor "i" changes the format state, and "i" through SetOption adds no
             // input file.
             EXPECT_EQ(e.Options().LastAskedFormat, kDefaults.LastAskedFormat);
             EXPECT_EQ(e.InputFileCount(), 0);
         }},
        {"unknown name",
         {{"no_such_option_here", "12"}},
         nullptr,
         [](auto& e) {
             // An unknown name raises no exception and leaves nothing in the generic name list or
             // the private option list.
             EXPECT_TRUE(e.Generic->Names.empty());
             EXPECT_TRUE(e.Generic->PrivateOptions.empty());
         }},
        {"metadata without =", {{"metadata", "title"}}, "Missing =", nullptr},
        {"metadata",
         {{"metadata", "title=a=b"}},
         nullptr,
         [](auto& e) {
             // The text is split at the first '=' only, so "title=a=b" gives the key "title" and
             // the value "a=b".
             ASSERT_EQ(e.PendingMetadata().size(), 1u);
             EXPECT_EQ(e.PendingMetadata()[0].first, "title");
             EXPECT_EQ(e.PendingMetadata()[0].second, "a=b");
         }},
        {"itsscale 20", {{"itsscale", "20:2"}}, "stream index over MAX_STREAMS(20)", nullptr},
        {"itsscale -1", {{"itsscale", "-1:2"}}, "stream index over MAX_STREAMS(20)", nullptr},
        {"itsscale 1",
         {{"itsscale", "1:2.5"}},
         nullptr,
         [](auto& e) {
             // "1:2.5" stores 2.5 in column 1, taken from the stream index before the colon, of
             // row 0. Stream indexes 20 and -1 are rejected by the rows above.
             EXPECT_DOUBLE_EQ(e.InputTsScale[0][1], 2.5);
         }},
        {"vtag DIVX",
         {{"vtag", "DIVX"}},
         nullptr,
         [](auto& e) {
             // MKTAG packs the four characters into one code, which is compared with the parsed
             // tag.
             EXPECT_EQ(e.Options().VideoCodecTag, MKTAG('D', 'I', 'V', 'X'));
         }},
        {"s vga",
         {{"s", "vga"}},
         nullptr,
         [](auto& e) {
             // The size abbreviation "vga" expands to 640x480.
             EXPECT_EQ(e.Options().FrameWidth, 640);
             EXPECT_EQ(e.Options().FrameHeight, 480);
         }},
        {"s bad", {{"s", "12y"}}, "Incorrect frame size", nullptr},
        {"r ntsc",
         {{"r", "30000/1001"}},
         nullptr,
         [](auto& e) {
             // av_cmp_q compares the rationals exactly, so "30000/1001" must be kept as a fraction
             // and not rounded.
             EXPECT_EQ(av_cmp_q(e.Options().FrameRate, AVRational{30000, 1001}), 0);
         }},
        {"r bad", {{"r", "fast"}}, "Incorrect frame rate", nullptr},
        {"t 1:30",
         {{"t", "1:30"}},
         nullptr,
         [](auto& e) {
             // "1:30" is 90 seconds. In AV_TIME_BASE units that is 90 * 1,000,000, and the total
             // duration follows the same value.
             EXPECT_EQ(e.Options().RecordingTime, 90 * AV_TIME_BASE);
             EXPECT_EQ(e.TotalDuration(), 90 * AV_TIME_BASE);
         }},
        {"t bad", {{"t", "x"}}, "Invalid duration specification for t: x", nullptr},
        {"ss 2.5",
         {{"ss", "2.5"}},
         nullptr,
         [](auto& e) {
             // 2.5 seconds is 2,500,000 in microsecond units.
             EXPECT_EQ(e.Options().StartTime, 2500000);
         }},
        {"timestamp bad",
         {{"timestamp", "yesterday"}},
         "Invalid date specification for timestamp: yesterday",
         nullptr},
        {"padtop", {{"padtop", "4"}}, "Please use vfilters=pad", nullptr},
        {"vcodec copy keeps copying",
         {{"vcodec", "copy"}, {"vcodec", "mpeg4"}},
         nullptr,
         [](auto& e) {
             // Once "copy" is chosen, a later codec name is recorded but does not switch stream
             // copy off.
             EXPECT_TRUE(e.Options().VideoStreamCopy);
             EXPECT_EQ(e.Options().VideoCodecName, "mpeg4");
         }},
        {"matrix too short",
         {{"intra_matrix", "8,9,10"}},
         "Syntax error in matrix \"8,9,10\" at coeff 2",
         nullptr},
        {"streamid without value",
         {{"streamid", "1"}},
         "Invalid value \"1\" for option \"streamid\", required syntax is \"index:value\"",
         nullptr},
        {"streamid beyond table",
         {{"streamid", "20:5"}},
         "Stream id index 20 is outside the table (0 to 19)",
         nullptr},
        {"streamid",
         {{"streamid", "19:5"}},
         nullptr,
         [](auto& e) {
             // Index 19 is the last slot of the table; 20 is rejected by the row above.
             EXPECT_EQ(e.StreamIdMap[19], 5);
         }},
        {"unknown bitstream filter",
         {{"vbsf", "no_such_bsf"}},
         "Unknown bitstream filter no_such_bsf",
         nullptr},
        {"bitstream filter",
         {{"absf", "aac_adtstoasc"}},
         nullptr,
         [](auto& e) {
             // "absf" appends the filter name to the audio chain.
             EXPECT_EQ(e.Options().AudioBsfChain, TBsfChain{"aac_adtstoasc"});
         }},
        {"newvideo without output",
         {{"newvideo", ""}},
         "At least one output file must be specified",
         nullptr},
    };
}

// A fresh engine per row keeps each row independent. Steps before the last run without any check
// of their own; if one throws, the test fails on the uncaught exception.
TEST_F(OptionsTest, OptionValuesAndMessages) {
    for (const TOptionCase& c : OptionCases()) {
        SCOPED_TRACE(c.Label);
        OptionsEngine engine;
        // Writing the bound as i + 1 < size avoids subtracting from an unsigned size. Every row
        // has at least one step, which back() needs.
        for (size_t i = 0; i + 1 < c.Steps.size(); ++i)
            engine.SetOption(c.Steps[i].first, c.Steps[i].second);
        const auto& [name, value] = c.Steps.back();
        if (c.Error) {
            try {
                engine.SetOption(name, value);
                // Reached only when the last step did not throw.
                ADD_FAILURE() << "no exception";
            } catch (const FFmpegException& e) {
                // The message must match the expected text character for character.
                EXPECT_STREQ(e.what(), c.Error);
            }
            // Error rows have no Check, so the loop skips straight to the next row.
            continue;
        }
        EXPECT_NO_THROW(engine.SetOption(name, value));
        c.Check(engine);
    }
}

// Malformed values raise standard exceptions instead of FFmpegException: a count that is not a
// number raises std::invalid_argument, and a tag of the wrong length raises std::logic_error.
TEST_F(OptionsTest, MalformedValuesRaiseTheirOwnErrors) {
    OptionsEngine engine;
    EXPECT_THROW(engine.SetOption("vframes", "many"), std::invalid_argument);
    try {
        engine.SetOption("vtag", "XVID1");
        ADD_FAILURE() << "no exception";
    } catch (const FFmpegException&) {
        ADD_FAILURE() << "a tag of the wrong length is not an engine error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "video tag parameter must be 4 chars");
    }
}

// The converter's crop: the same cuts and checks as the option names, without their deprecation line.
TEST_F(OptionsTest, TypedCropCutsEachEdgeInTurn) {
    OptionsEngine engine;
    engine.SetOption("s", "320x240");
    // The arguments are top, bottom, left and right. Height is 240 - 10 - 20 = 210 and width is
    // 320 - 4 - 0 = 316.
    engine.SetCrop(10, 20, 4, 0);
    EXPECT_EQ(engine.Options().CropTop, 10);
    EXPECT_EQ(engine.Options().CropBottom, 20);
    EXPECT_EQ(engine.Options().CropLeft, 4);
    EXPECT_EQ(engine.Options().CropRight, 0);
    EXPECT_EQ(engine.Options().FrameHeight, 210);
    EXPECT_EQ(engine.Options().FrameWidth, 316);
    EXPECT_FALSE(Logged(llWarning, "deprecated"));
    // A right crop of 316 equals the width that remains after the earlier crop, so it is rejected.
    EXPECT_THROW(engine.SetCrop(0, 0, 0, 316), FFmpegException);
    engine.SetOption("croptop", "2");
    // The named option cuts from the current height, giving 210 - 2 = 208, and unlike SetCrop it
    // logs a deprecation warning.
    EXPECT_EQ(engine.Options().FrameHeight, 208);
    EXPECT_TRUE(Logged(llWarning, "CropTop is deprecated"));
}

// Options that take no effect still leave an info line in the log that names them.
TEST_F(OptionsTest, IgnoredOptionsOnlyLog) {
    OptionsEngine engine;
    engine.SetOption("y", "");
    EXPECT_TRUE(Logged(llInfo, "Do nothing: option - y"));
    engine.SetOption("f", "pgmyuv");
    EXPECT_TRUE(Logged(llInfo, "pgmyuv format is deprecated, use image2"));
}

// With "0:1", the sync fields repeat the file and stream (0, 1). With "0.1:1.0", the mapped stream
// is file 0, stream 1 and the sync stream is file 1, stream 0.
TEST_F(OptionsTest, StreamMapsAndTheirBounds) {
    OptionsEngine engine;
    engine.SetOption("map", "0:1");
    engine.SetOption("map", "0.1:1.0");
    ASSERT_EQ(engine.StreamMapCount, 2);
    const TStreamMap self = engine.StreamMaps[0];
    EXPECT_EQ((std::array{self.FileIndex, self.StreamIndex, self.SyncFileIndex, self.SyncStreamIndex}),
              (std::array{0, 1, 0, 1}));
    const TStreamMap synced = engine.StreamMaps[1];
    EXPECT_EQ(
        (std::array{synced.FileIndex, synced.StreamIndex, synced.SyncFileIndex, synced.SyncStreamIndex}),
        (std::array{0, 1, 1, 0}));

    // The table is filled to its capacity. One more entry must throw and leave the count at
    // capacity.
    while (engine.StreamMapCount < static_cast<int>(engine.StreamMaps.size()))
        engine.SetOption("map", "0:0");
    EXPECT_THROW(engine.SetOption("map", "0:0"), FFmpegException);
    EXPECT_EQ(engine.StreamMapCount, static_cast<int>(engine.StreamMaps.size()));

    // The metadata map table has the same bound and the same behaviour when full.
    while (engine.MetadataMapCount < static_cast<int>(engine.MetadataMaps.size()))
        engine.SetOption("map_meta_data", "0:0");
    EXPECT_THROW(engine.SetOption("map_meta_data", "0:0"), FFmpegException);
}

// Returns an empty pointer when the encoder is not in this build, so the caller's ASSERT reports a
// missing encoder instead of handing on a context with no codec.
CodecContextPtr EncoderContext(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    return CodecContextPtr(codec ? avcodec_alloc_context3(codec) : nullptr);
}

// Generic options are first recorded in the engine's generic contexts. ApplyContextOptions then
// copies only those options whose flags match, into a real encoder context.
TEST_F(OptionsTest, GenericOptionsReachRealCodecContexts) {
    OptionsEngine engine;
    engine.SetOption("g", "12");
    engine.SetOption("b", "500k");
    engine.SetOption("ab", "96k");
    engine.SetOption("flags", "+qscale");
    // 500k is 500,000 bits/s, which is not low enough to trigger the bitrate warning.
    EXPECT_FALSE(Logged(llWarning, "bitrate parameter is set too low"));

    CodecContextPtr video = EncoderContext("mpeg4");
    CodecContextPtr audio = EncoderContext("mp2");
    ASSERT_TRUE(video && audio);
    engine.ApplyContextOptions(video.get(), engine.GenericContext(0),
                               AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    engine.ApplyContextOptions(audio.get(), engine.GenericContext(1),
                               AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(video->gop_size, 12);
    EXPECT_EQ(video->bit_rate, 500000);
    EXPECT_TRUE(video->flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_EQ(audio->bit_rate, 96000);

    // The video bit rate alone leaves the audio encoder's own default alone.
    OptionsEngine videoOnly;
    videoOnly.SetOption("b", "500k");
    CodecContextPtr untouched = EncoderContext("mp2");
    const int64_t defaultRate = untouched->bit_rate;
    videoOnly.ApplyContextOptions(untouched.get(), videoOnly.GenericContext(1),
                                  AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    EXPECT_EQ(untouched->bit_rate, defaultRate);

    // A value as small as 500 looks like kbits/s, so the engine warns that the option takes
    // bits/s.
    engine.SetOption("vb", "500");
    EXPECT_TRUE(
        Logged(llWarning,
               "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s"));
    // GenericOption returns false both for a value that cannot be parsed and for an empty name.
    EXPECT_FALSE(engine.GenericOption("g", "twelve"));
    EXPECT_FALSE(engine.GenericOption("", "1"));
}

// "crf" is unknown to the generic context. It is accepted only after an encoder that defines it
// has been chosen, and it is then stored in that encoder's private dictionary.
TEST_F(OptionsTest, PrivateEncoderOptionsWaitForTheirEncoder) {
    OptionsEngine engine;
    EXPECT_FALSE(engine.GenericOption("crf", "20")) << "no encoder chosen that knows it";
    engine.SetOption("vcodec", "libx264");
    EXPECT_TRUE(engine.GenericOption("crf", "20"));
    engine.SetOption("preset", "veryfast");
    EXPECT_FALSE(engine.GenericOption("crf", "much")) << "the encoder refuses the value";

    DictionaryPtr x264 = engine.EncoderPrivateOptions(avcodec_find_encoder_by_name("libx264"));
    ASSERT_TRUE(x264);
    // Two entries, crf and preset. The refused value "much" left crf at "20".
    EXPECT_EQ(av_dict_count(x264.get()), 2);
    EXPECT_STREQ(av_dict_get(x264.get(), "crf", nullptr, 0)->value, "20");
    EXPECT_STREQ(av_dict_get(x264.get(), "preset", nullptr, 0)->value, "veryfast");
    // No private option was recorded for mpeg4, so no dictionary is returned.
    EXPECT_FALSE(engine.EncoderPrivateOptions(avcodec_find_encoder_by_name("mpeg4")));
}

// Opens libx264 for a small picture with the engine's recorded options; leftovers are options the
// encoder did not take.
void ExpectX264Opens(OptionsEngine& engine) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    // Size, pixel format and time base are the minimum the encoder needs before it will open.
    context->width = 64;
    context->height = 64;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    engine.ApplyContextOptions(context.get(), engine.GenericContext(0),
                               AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // Ownership is released because avcodec_open2 replaces the dictionary with the entries it did
    // not consume. The pointer is taken back on the next line so those leftovers are freed.
    AVDictionary* options = engine.EncoderPrivateOptions(codec).release();
    const int opened = avcodec_open2(context.get(), codec, &options);
    const DictionaryPtr leftovers(options);
    EXPECT_GE(opened, 0);
    EXPECT_EQ(av_dict_count(leftovers.get()), 0);
}

// Each legacy name is accepted and rewritten into libx264's current private options; the expected
// table below lists the value each one becomes.
TEST_F(OptionsTest, OldX264NamesBecomeTodaysOptions) {
    OptionsEngine engine;
    engine.SetOption("vcodec", "libx264");
    for (const auto& [name, value] : TSteps{{"directpred", "3"},
                                            {"flags2", "+bpyramid-wpred+fast"},
                                            {"cqp", "0"},
                                            {"flags", "-loop+qscale"},
                                            {"partitions", "-parti8x8+parti4x4+partp8x8"},
                                            {"me_method", "umh"},
                                            {"wpredp", "2"}})
        EXPECT_TRUE(engine.GenericOption(name, value)) << name;

    const DictionaryPtr options = engine.EncoderPrivateOptions(avcodec_find_encoder_by_name("libx264"));
    const std::pair<const char*, const char*> expected[] = {
        {"direct-pred", "auto"}, {"b-pyramid", "normal"},     {"weightb", "0"},      {"qp", "0"},
        {"deblock", "0"},        {"partitions", "i4x4,p8x8"}, {"motion-est", "umh"}, {"weightp", "smart"}};
    for (const auto& [name, value] : expected) {
        const AVDictionaryEntry* entry = av_dict_get(options.get(), name, nullptr, 0);
        ASSERT_TRUE(entry) << name;
        EXPECT_STREQ(entry->value, value) << name;
    }
    // Flags that still exist stay generic.
    EXPECT_TRUE(engine.GenericContext(0)->flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_TRUE(engine.GenericContext(0)->flags2 & AV_CODEC_FLAG2_FAST);
    ExpectX264Opens(engine);
}

// Every built-in preset must leave at least one private option and must let libx264 open with no
// leftover options.
TEST_F(OptionsTest, EveryBuiltinPresetOpensX264) {
    for (const TOptionsPreset& preset : BuiltinPresets()) {
        SCOPED_TRACE(preset.Name);
        OptionsEngine engine;
        engine.SetOption("vcodec", "libx264");
        ASSERT_NO_THROW(engine.SetOption("vpre", preset.Name));
        EXPECT_GT(av_dict_count(engine.EncoderPrivateOptions(avcodec_find_encoder_by_name("libx264")).get()),
                  0);
        ExpectX264Opens(engine);
    }
}

// No legacy name may still exist as a generic codec option. Every translated name must exist as a
// private option of libx264 or of mpeg2video. AV_OPT_SEARCH_FAKE_OBJ lets the search run on a
// class without an instance.
TEST_F(OptionsTest, TranslationTableMatchesTodaysEncoders) {
    const AVClass* generic = avcodec_get_class();
    for (const std::string& legacy : LegacyOptionNames())
        EXPECT_FALSE(av_opt_find2(&generic, legacy.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr))
            << legacy;
    for (const std::string& current : TranslatedOptionNames()) {
        bool known = false;
        for (const char* encoder : {"libx264", "mpeg2video"}) {
            // av_opt_find2 takes a non-const object pointer, and with the fake-object flag it
            // treats that pointer as pointing to an AVClass pointer. The address of priv_class
            // serves for this once const is cast away.
            auto* privateClass =
                const_cast<const AVClass**>(&avcodec_find_encoder_by_name(encoder)->priv_class);
            known = known ||
                    av_opt_find2(privateClass, current.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr);
        }
        EXPECT_TRUE(known) << current;
    }
}

// A name is rewritten only when no encoder of that name exists: libfaac is absent and becomes aac.
// The rewrite is logged at verbose level.
TEST_F(OptionsTest, EncoderAliasesOnlyForMissingEncoders) {
    EXPECT_EQ(CurrentEncoderName("libx264"), "libx264");
    EXPECT_EQ(CurrentEncoderName("no_such_encoder"), "no_such_encoder");
    ASSERT_FALSE(avcodec_find_encoder_by_name("libfaac"));
    EXPECT_EQ(CurrentEncoderName("libfaac"), "aac");
    EXPECT_TRUE(Logged(llVerbose, "\"libfaac\"")) << "said once, for those who ask for verbose lines";
}

} // namespace
