// What the conversion does about the pictures it is given: interlaced, telecined, letterboxed, HDR
// and dark sources made from the moving test clip with the libraries' own filters, converted
// through the component with the picture choices on, and read back.
#include "converter/PictureAdaptation.h"

#include "EngineConvert.h"
#include "MediaInspect.h"
#include "PictureDecode.h"
#include "TestSupport.h"
#include "converter/FFConverter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace tarnel;

namespace {

TPictureSurvey Found(TScan scan, TCropBox crop = {}, int usable = kBarSamples,
                     AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709) {
    TPictureSurvey survey;
    survey.HasPicture = true;
    survey.Width = 1920;
    survey.Height = 1080;
    survey.Scan.Scan = scan;
    survey.Bars = {crop, kBarSamples, usable};
    survey.Colour.Transfer = transfer;
    return survey;
}

TEST(PictureAdaptation, PlansFromWhatWasFound) {
    const TPictureChoices autoAll{TDeinterlace::Auto, true, true, true, 8};
    TPictureChoices fixedRate = autoAll;
    fixedRate.RateFromSource = false;
    TPictureChoices tenBit = autoAll;
    tenBit.OutputDepth = 10;
    const TPictureChoices always{TDeinterlace::Always, false, false, true, 8};
    const TPictureChoices off{TDeinterlace::Off, false, false, true, 8};
    const TCropBox scope{140, 140, 0, 0};
    struct Case {
        const char* name;
        TPictureSurvey survey;
        TPictureChoices choices;
        std::string sourceFilters; // what it starts with
        int rateNum;
        int width;
        bool toneMapped;
    };
    const std::vector<Case> cases = {
        {"progressive", Found(TScan::Progressive), autoAll, "", 0, 0, false},
        {"interlaced", Found(TScan::Interlaced), autoAll, "bwdif=mode=send_frame:parity=auto:deint=all", 0, 0,
         false},
        {"telecined", Found(TScan::Telecined), autoAll, "fieldmatch", 24000, 0, false},
        {"telecined to a fixed rate", Found(TScan::Telecined), fixedRate, "fieldmatch", 0, 0, false},
        {"always", Found(TScan::Progressive), always, "bwdif", 0, 0, false},
        {"off", Found(TScan::Interlaced), off, "", 0, 0, false},
        {"bars", Found(TScan::Progressive, scope), autoAll, "", 0, 1920, false},
        {"bars not looked for", Found(TScan::Progressive, scope), always, "bwdif", 0, 0, false},
        {"pq to 8 bits", Found(TScan::Progressive, {}, 24, AVCOL_TRC_SMPTE2084), autoAll, "", 0, 0, true},
        {"hlg to 8 bits", Found(TScan::Progressive, {}, 24, AVCOL_TRC_ARIB_STD_B67), autoAll, "", 0, 0, true},
        {"pq to 10 bits", Found(TScan::Progressive, {}, 24, AVCOL_TRC_SMPTE2084), tenBit, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPicturePlan plan = PlanPictures(c.survey, c.choices);
        const TVideoAdaptation& a = plan.Adaptation;
        EXPECT_EQ(a.SourceFilters.rfind(c.sourceFilters, 0), 0u) << a.SourceFilters;
        EXPECT_EQ(a.SourceFilters.empty(), c.sourceFilters.empty()) << a.SourceFilters;
        EXPECT_EQ(a.SourceFilters.find("decimate") != std::string::npos, c.rateNum == 24000)
            << a.SourceFilters;
        EXPECT_EQ(a.FrameRate.num, c.rateNum);
        EXPECT_EQ(a.Width, c.width);
        if (c.width) {
            EXPECT_EQ(a.Height, 800);
            EXPECT_EQ(a.CropTop, 140);
            EXPECT_EQ(a.CropBottom, 140);
        }
        EXPECT_EQ(plan.Report.ToneMapped, c.toneMapped);
        EXPECT_EQ(a.ToneMap.has_value(), c.toneMapped);
        EXPECT_EQ(a.Transfer, c.toneMapped ? AVCOL_TRC_BT709 : AVCOL_TRC_UNSPECIFIED);
        if (c.toneMapped) {
            EXPECT_EQ(a.ToneMap->Transfer, c.survey.Colour.Transfer);
            EXPECT_EQ(a.ToneMap->PeakNits, 1000);
        }
    }
    // Too few usable pictures (a dark file): nothing is cut.
    EXPECT_EQ(PlanPictures(Found(TScan::Progressive, {}, 3), autoAll).Adaptation.Width, 0);
    // A peak of zero or beyond reason was already taken as absent by the survey: 1000 cd/m².
    TPictureSurvey hdr = Found(TScan::Progressive, {}, 24, AVCOL_TRC_SMPTE2084);
    EXPECT_EQ(ToneMapOf(hdr.Colour).PeakNits, 1000);
    EXPECT_EQ(PictureReportText(PlanPictures(Found(TScan::Interlaced, scope), autoAll).Report),
              "interlaced (top field first), deinterlaced; black bars cut: 1920x800 of 1920x1080 (crop "
              "140:140:0:0)");
    EXPECT_EQ(PictureReportText(PlanPictures(Found(TScan::Progressive), autoAll).Report), "");
}

// Luma spread and colourfulness of the first picture, and a structural likeness of two pictures.
struct Look {
    double contrast = 0;   // standard deviation of the luma, 0…255
    double saturation = 0; // mean of max − min over the colour channels
};

Look LookOf(const test::DecodedPicture& p) {
    double sum = 0;
    double squares = 0;
    double saturation = 0;
    const size_t count = p.rgb.size() / 3;
    for (size_t i = 0; i < count; ++i) {
        const double r = p.rgb[3 * i], g = p.rgb[3 * i + 1], b = p.rgb[3 * i + 2];
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        sum += y;
        squares += y * y;
        saturation += std::max({r, g, b}) - std::min({r, g, b});
    }
    const double mean = sum / count;
    return {std::sqrt(std::max(0.0, squares / count - mean * mean)), saturation / count};
}

// SSIM of the luma over the whole picture as one window: enough to tell a like picture from a
// flattened or shifted one.
double WholeSsim(const test::DecodedPicture& a, const test::DecodedPicture& b) {
    const size_t count = std::min(a.rgb.size(), b.rgb.size()) / 3;
    double ma = 0, mb = 0;
    std::vector<double> ya(count), yb(count);
    for (size_t i = 0; i < count; ++i) {
        ya[i] = 0.2126 * a.rgb[3 * i] + 0.7152 * a.rgb[3 * i + 1] + 0.0722 * a.rgb[3 * i + 2];
        yb[i] = 0.2126 * b.rgb[3 * i] + 0.7152 * b.rgb[3 * i + 1] + 0.0722 * b.rgb[3 * i + 2];
        ma += ya[i];
        mb += yb[i];
    }
    ma /= count;
    mb /= count;
    double va = 0, vb = 0, cov = 0;
    for (size_t i = 0; i < count; ++i) {
        va += (ya[i] - ma) * (ya[i] - ma);
        vb += (yb[i] - mb) * (yb[i] - mb);
        cov += (ya[i] - ma) * (yb[i] - mb);
    }
    va /= count;
    vb /= count;
    cov /= count;
    const double c1 = 6.5025, c2 = 58.5225;
    return ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
}

class PictureConversion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(converter_.LoadLibraries("")) << converter_.LastError(); }

    // A source made from the test clip with the engine and `options`.
    std::string Make(const std::string& name, const test::EngineOptions& options) {
        const std::string path = (dir_ / name).string();
        const std::string error = test::ConvertWithEngine(test::Fixtures().h264AacMp4, options, path);
        EXPECT_EQ(error, "") << name;
        return path;
    }

    TTerminateInfo Convert(const std::string& source, const std::string& output,
                           const TOutputOptions& choices, const std::string& videoCodec = "libx264") {
        TTerminateInfo report;
        converter_.OnTerminate = [&](TCustomFFConverter&, const TTerminateInfo& info) {
            if (info.TaskIndex >= 0)
                report = info;
        };
        converter_.ClearTasks();
        TInputOptions input;
        const int task = converter_.AddTask(source, &input);
        EXPECT_GE(task, 0) << converter_.LastError();
        TOutputOptions options = choices;
        options.VideoCodec = videoCodec;
        options.PixelFormat = "yuv420p"; // as the profiles ask for
        options.AudioCodec = "aac";
        EXPECT_TRUE(converter_.SetOutputFile(task, output, &options)) << converter_.LastError();
        converter_.StartTask(0);
        EXPECT_TRUE(report.Finished && !report.Failed) << report.ErrorMessage;
        return report;
    }

    static TOutputOptions Choices(TDeinterlace deinterlace, bool bars, bool toneMap) {
        TOutputOptions options;
        options.Deinterlace = deinterlace;
        options.CropBlackBars = bars;
        options.ToneMapHdr = toneMap;
        return options;
    }

    TFFConverter converter_;
    test::TempDir dir_;
};

TEST_F(PictureConversion, EachShapeComesOutRight) {
    const TOutputOptions on = Choices(TDeinterlace::Auto, true, true);
    const TOutputOptions off = Choices(TDeinterlace::Off, false, false);
    const std::string woven =
        Make("woven.mkv", {{"vcodec", "libx264"}, {"g", "5"}, {"vf", "interlace=scan=tff"}});
    const std::string telecined =
        Make("telecined.mkv", {{"vcodec", "libx264"},
                               {"r", "30000/1001"},
                               {"vf", "fps=24000/1001,telecine=first_field=top:pattern=23"}});
    const std::string boxed =
        Make("boxed.mkv", {{"vcodec", "libx264"}, {"g", "5"}, {"vf", "scale=320:136,pad=320:240:0:52"}});
    const std::string dark =
        Make("dark.mkv", {{"vcodec", "libx264"}, {"g", "5"}, {"vf", "lutyuv=y=16:u=128:v=128"}});

    // Interlaced: combed before, whole pictures after, at the same rate.
    TTerminateInfo report = Convert(woven, (dir_ / "woven_on.mp4").string(), on);
    EXPECT_EQ(report.Pictures.Scan.Scan, TScan::Interlaced);
    EXPECT_EQ(report.Pictures.ScanDone, "deinterlaced");
    TPictureSurvey after = SurveyPictures({(dir_ / "woven_on.mp4").string()});
    EXPECT_EQ(after.Scan.Scan, TScan::Progressive)
        << after.Scan.Combed << " combed of " << after.Scan.Pictures;
    Convert(woven, (dir_ / "woven_off.mp4").string(), off);
    after = SurveyPictures({(dir_ / "woven_off.mp4").string()});
    EXPECT_EQ(after.Scan.Scan, TScan::Interlaced)
        << after.Scan.Combed << " combed of " << after.Scan.Pictures;
    EXPECT_NEAR(test::InspectMedia((dir_ / "woven_on.mp4").string()).First("video")->frameRate,
                test::InspectMedia(woven).First("video")->frameRate, 0.01);

    // Telecined: back to film's rate.
    report = Convert(telecined, (dir_ / "film.mp4").string(), on);
    EXPECT_EQ(report.Pictures.Scan.Scan, TScan::Telecined)
        << report.Pictures.Scan.Repeated << " repeated, " << report.Pictures.Scan.Combed << " combed, "
        << report.Pictures.Scan.Whole << " whole of " << report.Pictures.Scan.Pictures << " at "
        << report.Pictures.Scan.FrameRate;
    EXPECT_NEAR(test::InspectMedia((dir_ / "film.mp4").string()).First("video")->frameRate, 23.976, 0.01);

    // Letterboxed: the bars go, within 2 pixels, and the output has the size of what is left; the
    // quality pass compares it with the same part of the source.
    TOutputOptions measured = on;
    measured.MeasureQuality = true;
    report = Convert(boxed, (dir_ / "boxed_on.mp4").string(), measured);
    ASSERT_TRUE(report.QualityMeasured) << report.QualityError;
    EXPECT_GT(report.Quality.Psnr, 30);
    EXPECT_NEAR(report.Pictures.Bars.Crop.Top, 52, 2);
    EXPECT_NEAR(report.Pictures.Bars.Crop.Bottom, 52, 2);
    const test::MediaFacts cropped = test::InspectMedia((dir_ / "boxed_on.mp4").string());
    EXPECT_EQ(cropped.First("video")->width, 320);
    EXPECT_NEAR(cropped.First("video")->height, 136, 2);
    EXPECT_NE(PictureReportText(report.Pictures).find("black bars cut"), std::string::npos);

    // Dark: nothing to tell the bars by, nothing cut.
    report = Convert(dark, (dir_ / "dark_on.mp4").string(), on);
    EXPECT_TRUE(report.Pictures.Bars.Crop.Empty());
    EXPECT_EQ(test::InspectMedia((dir_ / "dark_on.mp4").string()).First("video")->height, 240);

    // Progressive, SDR, without bars: nothing is done, and the output is the one the choices off
    // give, byte for byte. With an encoder that gives the same bytes for the same pictures: libx264
    // does not (it reads memory it never set, so its choices follow what the heap last held).
    report = Convert(test::Fixtures().h264AacMp4, (dir_ / "plain_on.mp4").string(), on, "mpeg4");
    EXPECT_EQ(PictureReportText(report.Pictures), "");
    Convert(test::Fixtures().h264AacMp4, (dir_ / "plain_off.mp4").string(), off, "mpeg4");
    EXPECT_TRUE(test::ReadTextFile(dir_ / "plain_on.mp4") == test::ReadTextFile(dir_ / "plain_off.mp4"));
}

// An HDR10 grade of the test clip (SDR white at BT.2408's 203 cd/m², BT.2020 primaries, PQ, 10 bits)
// comes back close to the clip when tone-mapped, and grey and flat when not.
TEST_F(PictureConversion, HdrIsToneMappedToTheSdrLook) {
    const std::string hdr = (dir_ / "hdr10.mkv").string();
    ASSERT_EQ(test::MakeHdr10Grade(test::Fixtures().h264AacMp4, hdr), "");
    const std::string mapped = (dir_ / "mapped.mp4").string();
    TOutputOptions measured = Choices(TDeinterlace::Off, false, true);
    measured.MeasureQuality = true;
    const TTerminateInfo report = Convert(hdr, mapped, measured);
    EXPECT_TRUE(report.Pictures.ToneMapped);
    ASSERT_TRUE(report.QualityMeasured) << report.QualityError;
    EXPECT_GT(report.Quality.Psnr, 30) << "compared with the source tone-mapped alike";
    const test::MediaFacts facts = test::InspectMedia(mapped);
    const test::StreamFacts& video = *facts.First("video");
    EXPECT_EQ(video.primaries, "bt709");
    EXPECT_EQ(video.transfer, "bt709");
    EXPECT_EQ(video.matrix, "bt709");
    EXPECT_EQ(video.range, "tv");
    const std::string grey = (dir_ / "grey.mp4").string();
    Convert(hdr, grey, Choices(TDeinterlace::Off, false, false));

    const test::DecodedPicture sdr = test::DecodePictures(test::Fixtures().h264AacMp4).at(10);
    const Look reference = LookOf(sdr);
    const Look toneMapped = LookOf(test::DecodePictures(mapped).at(10));
    const Look flat = LookOf(test::DecodePictures(grey).at(10));
    EXPECT_NEAR(toneMapped.contrast / reference.contrast, 1.0, 0.2);
    EXPECT_NEAR(toneMapped.saturation / reference.saturation, 1.0, 0.25);
    EXPECT_GT(WholeSsim(sdr, test::DecodePictures(mapped).at(10)), 0.9);
    EXPECT_LT(flat.contrast / reference.contrast, 0.8);
}

} // namespace
