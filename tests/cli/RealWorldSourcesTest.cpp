// Files shaped like the ones people have (subtitles of every kind, several or empty audio tracks,
// cover art, rotated phone video, 10-bit and 4:4:4 pictures) through tarnel-cli convert, the batch's
// own path, and read back: streams, codecs, pixel formats, sizes, the upright picture, the cover.
#include "ConvertCommand.h"
#include "EngineConvert.h"
#include "MediaInspect.h"
#include "PictureDecode.h"
#include "TestSupport.h"
#include "base/FFmpegLoader.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tarnel {
namespace {

using fixtures::RealWorldSet;
using test::MediaFacts;
namespace fs = std::filesystem;

// The order must match the quarter order of BrightnessOfQuarters (top-left, top-right,
// bottom-left, bottom-right), since ExpectBrightCorner turns a corner into an index by its value
// minus one; None has to stay first.
enum class TCorner { None, TopLeft, TopRight, BottomLeft, BottomRight };

// One source shape through one profile; every field after Refusal describes the single output
// file.
struct TCase {
    const char* Name;
    // A pointer to a member of RealWorldSet, read from test::RealWorldFixtures() in the test; a
    // null one picks Fixtures().audioOnly instead.
    std::string RealWorldSet::*Source; // null: the plain MP3 without a cover
    int32_t Profile;
    // True sends audioTracks "all", false sends "first".
    bool AllTracks;
    // When set, the run must end with status 1, the errors must hold "Skipped: <source>: " and
    // this text, and the output folder must be absent or empty; the stream fields are then not
    // looked at.
    const char* Refusal;  // a part of the reason the file is skipped with; null: it converts
    const char* Video;    // the video codec, null for none
    // The exact count of audio streams, each of which must also carry at least one packet.
    int Audio;            // audio streams
    const char* Subtitle; // the subtitle codec, null for none
    // The expected attached-picture flag of the video stream; when true, the pixel format and
    // packet count are not checked.
    bool Cover;
    // Height is compared only together with Width, so a row that checks the size sets both.
    int Width = 0; // 0: not checked
    int Height = 0;
    // None skips decoding the output; any other corner decodes it and checks the brightness of all
    // four quarters.
    TCorner Bright = TCorner::None; // where the bright quarter of the rotated pictures is
};

// Profile numbers handed to ConvertOptions::profile; the rows pair each one with the codec and the
// stream counts they expect in its output.
constexpr int kVp9 = 601, kAv1Mkv = 602, kH264Mp4 = 403, kMp3 = 500, kM4a = 502, kOpus = 604, kFlac = 605,
              kHevc = 600;

// Each row becomes one test instance named after Name. The quarter turns swap the size (240x320
// for 90 and 270, 320x240 for 180), and the bright quarter moves with the turn.
const TCase kCases[] = {
    {"subtitles to WebM", &RealWorldSet::subtitlesTwoAudio, kVp9, false, nullptr, "vp9", 1, "webvtt", false},
    {"subtitles to MP4", &RealWorldSet::subtitlesTwoAudio, kH264Mp4, false, nullptr, "h264", 1, "mov_text",
     false},
    {"subtitles and every track to MKV", &RealWorldSet::subtitlesTwoAudio, kAv1Mkv, true, nullptr, "av1", 2,
     "subrip", false},
    {"ASS stays ASS in MKV", &RealWorldSet::assSubtitles, kAv1Mkv, false, nullptr, "av1", 1, "ass", false},
    {"mov_text becomes SubRip in MKV", &RealWorldSet::movTextMp4, kAv1Mkv, false, nullptr, "av1", 1, "subrip",
     false},
    {"DVD subtitles copied into MKV", &RealWorldSet::bitmapSubtitles, kAv1Mkv, false, nullptr, "av1", 1,
     "dvd_subtitle", false},
    {"DVD subtitles left out of MP4", &RealWorldSet::bitmapSubtitles, kH264Mp4, false, nullptr, "h264", 1,
     nullptr, false},
    {"a subtitle stream without packets", &RealWorldSet::emptySubtitles, kH264Mp4, false, nullptr, "h264", 1,
     "mov_text", false},
    {"10-bit to H.264", &RealWorldSet::tenBit, kH264Mp4, false, nullptr, "h264", 1, nullptr, false},
    {"10-bit to VP9", &RealWorldSet::tenBit, kVp9, false, nullptr, "vp9", 1, nullptr, false},
    {"4:4:4 to H.264", &RealWorldSet::yuv444, kH264Mp4, false, nullptr, "h264", 1, nullptr, false},
    {"turned 90", &RealWorldSet::rotated90, kVp9, false, nullptr, "vp9", 1, nullptr, false, 240, 320,
     TCorner::TopRight},
    {"turned 180", &RealWorldSet::rotated180, kVp9, false, nullptr, "vp9", 1, nullptr, false, 320, 240,
     TCorner::BottomRight},
    {"turned 270", &RealWorldSet::rotated270, kVp9, false, nullptr, "vp9", 1, nullptr, false, 240, 320,
     TCorner::BottomLeft},
    {"a 45 degree matrix is kept as it is", &RealWorldSet::rotated45, kVp9, false, nullptr, "vp9", 1, nullptr,
     false, 320, 240, TCorner::TopLeft},
    {"cover kept in MP3", &RealWorldSet::mp3Cover, kMp3, false, nullptr, "mjpeg", 1, nullptr, true},
    {"cover kept in M4A", &RealWorldSet::mp3Cover, kM4a, false, nullptr, "mjpeg", 1, nullptr, true},
    {"cover kept in FLAC", &RealWorldSet::mp3Cover, kFlac, false, nullptr, "mjpeg", 1, nullptr, true},
    {"no cover in Opus", &RealWorldSet::mp3Cover, kOpus, false, nullptr, nullptr, 1, nullptr, false},
    {"a cover becomes the video", &RealWorldSet::mp3Cover, kH264Mp4, false, nullptr, "h264", 1, nullptr,
     false},
    {"a corrupt cover is left out", &RealWorldSet::mp3CorruptCover, kMp3, false, nullptr, nullptr, 1, nullptr,
     false},
    {"a corrupt cover is no picture", &RealWorldSet::mp3CorruptCover, kH264Mp4, false, "no picture", nullptr,
     0, nullptr, false},
    {"sound without a cover is no picture", nullptr, kH264Mp4, false, "no picture", nullptr, 0, nullptr,
     false},
    {"eight tracks, all of them", &RealWorldSet::eightAudioTracks, kAv1Mkv, true, nullptr, "av1", 8, nullptr,
     false},
    {"eight tracks, the first", &RealWorldSet::eightAudioTracks, kH264Mp4, false, nullptr, "h264", 1, nullptr,
     false},
    {"an empty first track gives way", &RealWorldSet::emptyFirstAudio, kH264Mp4, false, nullptr, "h264", 1,
     nullptr, false},
    {"a silent first track", &RealWorldSet::silentFirstAudio, kH264Mp4, false, nullptr, "h264", 1, nullptr,
     false},
    // Sizes encoders of 4:2:0 pictures do not take: the profiles that keep the size round it to even.
    {"an odd size to VP9", &RealWorldSet::oddSize, kVp9, false, nullptr, "vp9", 1, nullptr, false, 852, 478},
    {"an odd size to HEVC", &RealWorldSet::oddSize, kHevc, false, nullptr, "hevc", 1, nullptr, false, 852,
     478},
    {"an odd size to H.264", &RealWorldSet::oddSize, kH264Mp4, false, nullptr, "h264", 1, nullptr, false},
    {"2x2 to VP9", &RealWorldSet::tiny, kVp9, false, nullptr, "vp9", 1, nullptr, false, 2, 2},
    {"2x2 to H.264", &RealWorldSet::tiny, kH264Mp4, false, nullptr, "h264", 1, nullptr, false},
    {"the film, not the thumbnail before it", &RealWorldSet::thumbnailFirst, kVp9, false, nullptr, "vp9", 1,
     nullptr, false, fixtures::kFixtureFilmWidth, fixtures::kFixtureFilmHeight},
    {"an MKV cover becomes the video", &RealWorldSet::coverOnlyMkv, kH264Mp4, false, nullptr, "h264", 1,
     nullptr, false},
};

// Splits the picture into four quarters of w by h and averages a window half that size in the
// middle of each. For 320x240: w=160, h=120, and the top-right window starts at x=200, y=30 and is
// 80x60, a quarter of w and h away from every edge of its quarter.
std::vector<double> BrightnessOfQuarters(const test::DecodedPicture& picture) {
    const int w = picture.width / 2, h = picture.height / 2;
    std::vector<double> quarters;
    for (const auto& [x, y] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}})
        quarters.push_back(picture.Mean(x + w / 4, y + h / 4, w / 2, h / 2)[1]); // green follows luma
    return quarters;
}

// Decodes every picture of the file but judges only the last one: the chosen quarter must average
// above 200 and the other three below 60.
void ExpectBrightCorner(const std::string& path, TCorner corner) {
    const std::vector<test::DecodedPicture> pictures = test::DecodePictures(path);
    // An ASSERT in a void helper returns from this helper only; the test goes on after it.
    ASSERT_FALSE(pictures.empty());
    const std::vector<double> quarters = BrightnessOfQuarters(pictures.back());
    // With None this would wrap to the largest size_t and match no quarter, so every quarter would
    // have to be dark; the test calls this only for a real corner.
    const size_t bright = static_cast<size_t>(corner) - 1;
    for (size_t i = 0; i < quarters.size(); ++i) {
        if (i == bright) {
            EXPECT_GT(quarters[i], 200) << "quarter " << i;
        } else {
            EXPECT_LT(quarters[i], 60) << "quarter " << i;
        }
    }
}

// Video and subtitle counts are expected to be exactly one or zero, depending on whether a codec
// is named; audio uses the row's exact count.
void ExpectStreams(const TCase& c, const MediaFacts& facts) {
    EXPECT_EQ(facts.Count("video"), c.Video ? 1 : 0);
    EXPECT_EQ(facts.Count("audio"), c.Audio);
    EXPECT_EQ(facts.Count("subtitle"), c.Subtitle ? 1 : 0);
    // The detailed checks need both an expected codec and a stream found; a count mismatch has
    // already failed above.
    if (const test::StreamFacts* video = facts.First("video"); c.Video && video) {
        EXPECT_EQ(video->codec, c.Video);
        EXPECT_EQ(video->attachedPicture, c.Cover);
        EXPECT_FALSE(video->displayMatrix) << "the pictures were turned; a matrix would turn them again";
        // A cover is one still picture, so only real video must be yuv420p and have more than one
        // packet.
        if (!c.Cover) {
            EXPECT_EQ(video->pixelFormat, "yuv420p");
            EXPECT_GT(video->packets, 1) << "a moving picture, held for the sound's length";
        }
        if (c.Width > 0) {
            EXPECT_EQ(video->width, c.Width);
            EXPECT_EQ(video->height, c.Height);
        }
        // Here c.Video is known to be non-null, so building a string from it is fine.
        if (std::string(c.Video) == "h264") {
            // In libavcodec's numbering the H.264 profiles past High are the 10-bit, 4:2:2 and
            // 4:4:4 ones, so any of those fails here.
            EXPECT_LE(video->profile, FF_PROFILE_H264_HIGH) << "not High 10 or High 4:4:4";
        }
        if (std::string(c.Video) == "vp9") {
            // VP9 profile 0 is the 8-bit 4:2:0 one.
            EXPECT_EQ(video->profile, FF_PROFILE_VP9_0);
        }
    }
    if (const test::StreamFacts* subtitle = facts.First("subtitle"); c.Subtitle && subtitle) {
        EXPECT_EQ(subtitle->codec, c.Subtitle);
    }
    // Looks at every audio stream, not just the first one found.
    for (const test::StreamFacts& stream : facts.streams) {
        if (stream.type == "audio") {
            EXPECT_GT(stream.packets, 0) << "no empty track";
        }
    }
}

// Each test gets its own private home; the outputs go to its "out" folder.
class RealWorldSourcesTest : public ::testing::TestWithParam<TCase> {
protected:
    test::TPrivateHome home_;
};

TEST_P(RealWorldSourcesTest, ConvertsOrSaysWhyNot) {
    const TCase& c = GetParam();
    // The member pointer is applied to the fixture set; a null Source falls back to the plain MP3.
    const std::string source = c.Source ? test::RealWorldFixtures().*c.Source : test::Fixtures().audioOnly;
    cli::ConvertOptions options;
    options.profile = c.Profile;
    options.outputFolder = (home_.Home() / "out").string();
    options.audioTracks = c.AllTracks ? "all" : "first";
    options.files = {source};
    std::ostringstream out, errors;
    const int status = cli::ConvertFiles(options, out, errors);
    if (c.Refusal) {
        EXPECT_EQ(status, 1);
        EXPECT_NE(errors.str().find("Skipped: " + source + ": "), std::string::npos) << errors.str();
        EXPECT_NE(errors.str().find(c.Refusal), std::string::npos) << errors.str();
        // Passes when the folder was never made or is empty, so a refused file leaves no output
        // behind.
        EXPECT_FALSE(fs::exists(home_.Home() / "out") && !fs::is_empty(home_.Home() / "out"));
        return;
    }
    ASSERT_EQ(status, 0) << errors.str();
    ASSERT_TRUE(fs::exists(home_.Home() / "out"));
    // Takes the first entry in the folder; with one input file it should hold just the one output.
    const fs::path output = fs::directory_iterator(home_.Home() / "out")->path();
    const MediaFacts facts = test::InspectMedia(output.string());
    ASSERT_TRUE(facts.opened) << output;
    ExpectStreams(c, facts);
    if (c.Bright != TCorner::None)
        ExpectBrightCorner(output.string(), c.Bright);
}

// gtest allows only letters, digits and underscores in names, so every other character becomes
// '_', e.g. "turned 90" gives "turned_90". The cast to unsigned char keeps isalnum defined for
// bytes above 127.
INSTANTIATE_TEST_SUITE_P(Shapes, RealWorldSourcesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& shape) {
                             std::string name = shape.param.Name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Pictures as they come, through the command's choices and its JSON report: woven fields, a film
// letterboxed in a 4:3 picture that fades in from black, and an 8K picture.
class PicturesAsTheyCome : public ::testing::Test {
protected:
    // Every test here needs the converter libraries; a failed load stops it with the loader's
    // message.
    void SetUp() override { ASSERT_TRUE(Loader().LoadSet(kConverterLibraries)) << Loader().LastLoadError(); }
    // Converts `source` to VP9 (which keeps the size) with `crop` and `deinterlace`; the JSON line.
    nlohmann::json Convert(const std::string& source, const std::string& crop, const std::string& deinterlace,
                           int32_t profile = kVp9) {
        cli::ConvertOptions options;
        options.profile = profile;
        options.outputFolder = (home_.Home() / "out").string();
        options.crop = crop;
        options.deinterlace = deinterlace;
        options.json = true;
        options.files = {source};
        std::ostringstream out, errors;
        // A wrong status is reported but parsing still goes on; parse throws if the output is not
        // one JSON value.
        EXPECT_EQ(cli::ConvertFiles(options, out, errors), 0) << errors.str();
        return nlohmann::json::parse(out.str());
    }
    // Builds a source from the H.264/AAC fixture through the engine; an empty return means
    // success, and the path comes back even on failure.
    std::string Made(const std::string& name, const test::EngineOptions& options) {
        const std::string path = (home_.Home() / name).string();
        EXPECT_EQ(test::ConvertWithEngine(test::Fixtures().h264AacMp4, options, path), "") << name;
        return path;
    }
    test::TPrivateHome home_;
};

TEST_F(PicturesAsTheyCome, TheCommandDeinterlacesCutsBarsAndTakesAnySize) {
    // The interlace filter weaves pairs of pictures into fields, top field first.
    const std::string woven = Made("woven.mkv", {{"vcodec", "libx264"}, {"vf", "interlace=scan=tff"}});
    // Empty options leave the choice to the command, which should report the scan as interlaced
    // and the pictures as deinterlaced; "off" drops the scan key and leaves deinterlace null.
    nlohmann::json line = Convert(woven, "", "");
    EXPECT_EQ(line["pictures"]["scan"], "interlaced") << line.dump();
    EXPECT_EQ(line["pictures"]["deinterlace"], "deinterlaced");
    line = Convert(woven, "", "off");
    EXPECT_FALSE(line["pictures"].contains("scan")) << line.dump();
    EXPECT_TRUE(line["pictures"]["deinterlace"].is_null());

    // A 320x136 film padded into 320x240 with 52 rows above it, so 240-136-52 = 52 rows below,
    // fading in from black over its first 40 pictures; "auto" must find the top bar (52±2) and
    // keep a height of about 136, while "none" keeps the full 240.
    const std::string boxed =
        Made("boxed.mkv",
             {{"vcodec", "libx264"}, {"g", "5"}, {"vf", "scale=320:136,pad=320:240:0:52,fade=in:0:40"}});
    line = Convert(boxed, "auto", "");
    EXPECT_NEAR(line["pictures"]["crop"]["top"].get<int>(), 52, 2) << line.dump();
    EXPECT_NEAR(test::InspectMedia(line["output"]).First("video")->height, 136, 2);
    line = Convert(boxed, "none", "");
    EXPECT_FALSE(line["pictures"].contains("crop")) << line.dump();
    EXPECT_EQ(test::InspectMedia(line["output"]).First("video")->height, 240);

    // An 8K picture (7680x4320) of 0.2 s without audio, converted with the H.264 MP4 profile.
    const std::string huge =
        Made("8k.mkv", {{"vcodec", "libx264"}, {"t", "0.2"}, {"an", ""}, {"vf", "scale=7680:4320"}});
    line = Convert(huge, "", "", kH264Mp4);
    EXPECT_EQ(line["status"], "finished") << line.dump();
    EXPECT_EQ(test::InspectMedia(line["output"]).First("video")->codec, "h264");
}

// Every track keeps its language, in the source's order; tags and chapters reach the output.
TEST(RealWorldSourcesDetails, TracksKeepTheirLanguagesAndTheFileItsTagsAndChapters) {
    // Two files in one command, every audio track kept.
    test::TPrivateHome home;
    cli::ConvertOptions options;
    options.profile = kAv1Mkv;
    options.outputFolder = (home.Home() / "out").string();
    options.audioTracks = "all";
    options.files = {test::RealWorldFixtures().eightAudioTracks, test::RealWorldFixtures().subtitlesTwoAudio};
    std::ostringstream out, errors;
    ASSERT_EQ(cli::ConvertFiles(options, out, errors), 0) << errors.str();

    // Outputs are named after the source's stem with "_(new)" and the profile's extension.
    const MediaFacts tracks = test::InspectMedia((home.Home() / "out" / "eight_audio_(new).mkv").string());
    std::vector<std::string> languages;
    for (const test::StreamFacts& stream : tracks.streams)
        if (stream.type == "audio")
            languages.push_back(stream.language);
    EXPECT_EQ(languages, std::vector<std::string>(fixtures::kFixtureTrackLanguages.begin(),
                                                  fixtures::kFixtureTrackLanguages.end()));

    const MediaFacts tagged = test::InspectMedia((home.Home() / "out" / "subs_two_audio_(new).mkv").string());
    for (const fixtures::FixtureTag& tag : fixtures::kFixtureTags)
        EXPECT_EQ(tagged.tags.count(tag.key) ? tagged.tags.at(tag.key) : "", tag.value) << tag.key;
    EXPECT_EQ(tagged.chapters, static_cast<int>(fixtures::kFixtureChapters.size()));
}

} // namespace
} // namespace tarnel
