// The survey's judgements on pictures made here: where a picture shows something, which crop the
// samples of a file allow, and what idet's counts say about interlacing and pulldown.
#include "converter/PictureSurvey.h"

#include "EngineConvert.h"
#include "TestSupport.h"
#include "base/FFmpegLoader.h"
#include "base/LibHandles.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace tarnel {
namespace {

// A 4:2:0 picture of `black` with a gradient in [top, bottom) x [left, right); `noise` pixels of
// a mid grey are scattered in the bars.
FramePtr Letterboxed(int width, int height, int top, int bottom, int left, int right, int black = 16,
                     int noise = 0, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    FramePtr frame = MakeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    const bool deep = format == AV_PIX_FMT_YUV420P10LE;
    const auto store = [&](int plane, int x, int y, int value) {
        uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
        if (deep)
            reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value << 2);
        else
            row[x] = static_cast<uint8_t>(value);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = y >= top && y < bottom && x >= left && x < right;
            store(0, x, y, inside ? 40 + (x * 7 + y * 3) % 180 : black);
        }
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x)
                store(plane, x, y, 128);
    for (int i = 0; i < noise; ++i)
        store(0, (i * 37) % width, (i * 11) % std::max(1, top), 60); // in the top bar
    return frame;
}

TEST(PictureSurvey, FindsTheAreaThatShowsSomething) {
    struct Case {
        const char* name;
        FramePtr picture;
        std::optional<std::array<int, 4>> area; // top, bottom, left, right
    };
    Case cases[] = {
        {"letterbox", Letterboxed(160, 90, 12, 78, 0, 160), std::array{12, 78, 0, 160}},
        {"pillarbox", Letterboxed(160, 90, 0, 90, 20, 140), std::array{0, 90, 20, 140}},
        {"no bars", Letterboxed(160, 90, 0, 90, 0, 160), std::array{0, 90, 0, 160}},
        {"noise in a bar is no picture", Letterboxed(160, 90, 12, 78, 0, 160, 16, 1),
         std::array{12, 78, 0, 160}},
        {"full range black", Letterboxed(160, 90, 12, 78, 0, 160, 0, 0, AV_PIX_FMT_YUVJ420P),
         std::array{12, 78, 0, 160}},
        {"10-bit", Letterboxed(160, 90, 12, 78, 0, 160, 16, 0, AV_PIX_FMT_YUV420P10LE),
         std::array{12, 78, 0, 160}},
        {"all black tells nothing", Letterboxed(160, 90, 0, 0, 0, 0), std::nullopt},
        {"one grey tells nothing", Letterboxed(160, 90, 0, 0, 0, 0, 90), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TPictureArea> area = PictureAreaOf(c.picture.get());
        ASSERT_EQ(area.has_value(), c.area.has_value());
        if (area) {
            EXPECT_EQ((std::array{area->Top, area->Bottom, area->Left, area->Right}), *c.area);
        }
    }
}

TEST(PictureSurvey, TheCropKeepsEveryPictureAnySampleShows) {
    const TPictureArea scope{140, 940, 0, 1920}; // 2.39:1 in 1080
    const TPictureArea flat{21, 1059, 0, 1920};  // 1.85:1 in 1080
    const std::vector<std::optional<TPictureArea>> scopeOnly(10, scope);

    TBarsFinding bars = BarsFromAreas(scopeOnly, 1920, 1080);
    EXPECT_EQ(bars.Crop, (TCropBox{140, 140, 0, 0}));
    EXPECT_EQ(bars.Usable, 10);

    std::vector<std::optional<TPictureArea>> mixed = scopeOnly;
    mixed[4] = flat; // the film opens up to 1.85:1 for a scene
    EXPECT_EQ(BarsFromAreas(mixed, 1920, 1080).Crop, (TCropBox{20, 20, 0, 0}))
        << "odd bands round to keep more";

    // Black on one side only is the picture's own dark part: only what both sides share goes.
    const std::vector<std::optional<TPictureArea>> darkQuarters(10, TPictureArea{0, 540, 0, 960});
    EXPECT_TRUE(BarsFromAreas(darkQuarters, 1920, 1080).Crop.Empty());
    const std::vector<std::optional<TPictureArea>> uneven(10, TPictureArea{200, 1040, 0, 1920});
    EXPECT_EQ(BarsFromAreas(uneven, 1920, 1080).Crop, (TCropBox{40, 40, 0, 0}));
    const std::vector<std::optional<TPictureArea>> nearlyEven(10, TPictureArea{92, 630, 0, 1280});
    EXPECT_EQ(BarsFromAreas(nearlyEven, 1280, 720).Crop, (TCropBox{92, 90, 0, 0})) << "a row or two apart";

    std::vector<std::optional<TPictureArea>> dark(20, std::nullopt);
    for (int i = 0; i < kFewestUsableSamples - 1; ++i)
        dark[i] = scope;
    bars = BarsFromAreas(dark, 1920, 1080);
    EXPECT_TRUE(bars.Crop.Empty()) << "too few usable samples";
    EXPECT_EQ(bars.Samples, 20);
    EXPECT_EQ(bars.Usable, kFewestUsableSamples - 1);

    const std::vector<std::optional<TPictureArea>> thin(10, TPictureArea{4, 1076, 0, 1920});
    EXPECT_TRUE(BarsFromAreas(thin, 1920, 1080).Crop.Empty()) << "4 rows are an edge, not a bar";
}

TEST(PictureSurvey, IdetCountsAndFlagsTellTheScan) {
    struct Case {
        const char* name;
        int pictures, combed, whole, repeated, flagged;
        double rate;
        TScan scan;
    };
    const Case cases[] = {
        {"progressive film", 150, 2, 140, 0, 0, 25, TScan::Progressive},
        {"576i with motion", 150, 140, 5, 0, 150, 25, TScan::Interlaced},
        {"interlaced content flagged progressive", 150, 130, 10, 0, 0, 25, TScan::Interlaced},
        {"progressive content flagged interlaced", 150, 3, 140, 0, 150, 25, TScan::Progressive},
        {"3:2 pulldown", 150, 60, 90, 55, 150, 30000.0 / 1001, TScan::Telecined},
        {"3:2 pulldown, nearly every run combed", 136, 132, 4, 53, 0, 30000.0 / 1001, TScan::Telecined},
        {"480i with motion", 150, 140, 5, 2, 150, 30000.0 / 1001, TScan::Interlaced},
        {"a still interlaced picture follows its flags", 150, 2, 3, 0, 150, 25, TScan::Interlaced},
        {"a still picture without flags", 150, 1, 2, 0, 0, 25, TScan::Progressive},
        {"all black", 150, 0, 0, 0, 0, 25, TScan::Progressive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScanFinding counts;
        counts.Pictures = c.pictures;
        counts.Combed = c.combed;
        counts.Whole = c.whole;
        counts.Repeated = c.repeated;
        counts.Flagged = c.flagged;
        counts.FrameRate = c.rate;
        EXPECT_EQ(ScanFromCounts(counts), c.scan);
    }
}

// Bars of 30 rows above and below, found within 2 rows and never into the picture (the coder's
// ringing at the picture's edge may keep a row or two of black).
void ExpectBarsOfThirtyRows(const TPictureSurvey& survey) {
    const TCropBox& crop = survey.Bars.Crop;
    EXPECT_TRUE(crop.Top >= 28 && crop.Top <= 30 && crop.Bottom >= 28 && crop.Bottom <= 30)
        << crop.Top << ":" << crop.Bottom << " from " << survey.Bars.Usable << " usable samples";
    EXPECT_EQ(crop.Left, 0);
    EXPECT_EQ(crop.Right, 0);
}

// The moving test clip letterboxed by the libraries' pad filter (a key picture every 5), and the
// clip as it is.
TEST(PictureSurvey, SurveysAFile) {
    ASSERT_TRUE(Loader().LoadSet(kConverterLibraries)) << Loader().LastLoadError();
    test::TempDir dir;
    const std::string boxed = (dir / "boxed.mkv").string();
    ASSERT_EQ(test::ConvertWithEngine(
                  test::Fixtures().h264AacMp4,
                  {{"vcodec", "libx264"}, {"g", "5"}, {"vf", "scale=320:180,pad=320:240:0:30"}}, boxed),
              "");
    TPictureSurvey survey = SurveyPictures({boxed});
    ASSERT_TRUE(survey.HasPicture);
    EXPECT_EQ(survey.Width, 320);
    EXPECT_EQ(survey.Height, 240);
    ExpectBarsOfThirtyRows(survey);
    EXPECT_EQ(survey.Scan.Scan, TScan::Progressive);
    EXPECT_GT(survey.Scan.Pictures, 50);
    EXPECT_FALSE(survey.Colour.IsHdr());

    // One key picture in the whole clip: the samples decode on from it.
    const std::string oneKey = (dir / "one_key.mkv").string();
    ASSERT_EQ(test::ConvertWithEngine(test::Fixtures().h264AacMp4,
                                      {{"vcodec", "libx264"}, {"vf", "scale=320:180,pad=320:240:0:30"}},
                                      oneKey),
              "");
    survey = SurveyPictures({oneKey});
    ExpectBarsOfThirtyRows(survey);

    // Two moments of the moving picture woven into each picture, flagged as progressive.
    const std::string woven = (dir / "woven.mkv").string();
    ASSERT_EQ(test::ConvertWithEngine(test::Fixtures().h264AacMp4,
                                      {{"vcodec", "libx264"}, {"vf", "interlace=scan=tff,setfield=prog"}},
                                      woven),
              "");
    survey = SurveyPictures({woven});
    EXPECT_EQ(survey.Scan.Scan, TScan::Interlaced)
        << survey.Scan.Combed << " combed, " << survey.Scan.Whole << " whole of " << survey.Scan.Pictures;

    survey = SurveyPictures({test::Fixtures().h264AacMp4});
    EXPECT_TRUE(survey.Bars.Crop.Empty());
    EXPECT_EQ(survey.Scan.Scan, TScan::Progressive);
    EXPECT_FALSE(SurveyPictures({test::Fixtures().audioOnly}).HasPicture);
}

} // namespace
} // namespace tarnel
