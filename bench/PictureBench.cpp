// What looking at the pictures costs: a generated 60 s 1080p H.264 + AAC file converted to 720p
// H.264 (libx264 veryfast) + AAC, against the survey a conversion makes first (idet over runs of
// pictures and the black-bar samples); and an HDR10 grade of the same file converted with tone
// mapping, against the SDR file's conversion. Both conversions run through the conversion
// component, the survey included. Prints each run and the medians of the two ratios.
//
// Usage: PictureBench [work folder] [runs]
#include "BenchSupport.h"
#include "Fixtures.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "converter/FFConverter.h"
#include "converter/PictureSurvey.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarnel;
using bench::Median;
using bench::Now;
namespace fs = std::filesystem;

namespace {

constexpr int kSeconds = 60;

// The SDR source graded to HDR10 (SDR white at 203 cd/m², BT.2020, PQ, 10-bit), kept for later runs.
std::string MakeHdr10(const fs::path& folder, const std::string& source) {
    const std::string path = (folder / "source-1080p-60s-hdr10.mkv").string();
    if (fs::exists(path))
        return path;
    std::fprintf(stderr, "making %s\n", path.c_str());
    TCustomFFmpeg engine;
    engine.Reset();
    if (!engine.AddInputFile(source))
        throw std::runtime_error(engine.LastError());
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"vcodec", "libx264"},
             {"preset", "veryfast"},
             {"pix_fmt", "yuv420p10le"},
             {"color_primaries", "bt2020"},
             {"color_trc", "smpte2084"},
             {"colorspace", "bt2020nc"},
             {"color_range", "tv"},
             {"acodec", "copy"},
             {"vf", "zscale=tin=709:min=709:pin=709:rin=limited:t=linear:p=709:npl=100,format=gbrpf32le,"
                    "zscale=p=2020,zscale=t=smpte2084:m=2020_ncl:r=limited:npl=203,format=yuv420p10le"}})
        engine.SetOption(name, value);
    return bench::WriteOutput(engine, (folder / "part-hdr10.mkv").string(), path, false);
}

// One task of the component, as the desktop program makes it for a 720p H.264 profile with the
// picture choices on; seconds.
double Convert(const std::string& source, const std::string& output) {
    TFFConverter converter;
    if (!converter.LoadLibraries(""))
        throw std::runtime_error(converter.LastError());
    std::string failure;
    converter.OnTerminate = [&failure](TCustomFFConverter&, const TTerminateInfo& info) {
        if (info.TaskIndex >= 0 && (info.Failed || !info.Finished))
            failure = info.ErrorMessage.empty() ? "not finished" : info.ErrorMessage;
    };
    TInputOptions input;
    const int task = converter.AddTask(source, &input);
    if (task < 0)
        throw std::runtime_error(converter.LastError());
    TOutputOptions options;
    options.VideoCodec = "libx264";
    options.AudioCodec = "aac";
    options.FrameSize = "1280x720";
    options.PixelFormat = "yuv420p";
    options.ExtOptions = "preset=veryfast";
    options.Deinterlace = TDeinterlace::Auto;
    options.ToneMapHdr = true;
    fs::remove(output);
    const double start = Now();
    if (!converter.SetOutputFile(task, output, &options))
        throw std::runtime_error(converter.LastError());
    converter.StartTask(0);
    const double seconds = Now() - start;
    if (!failure.empty())
        throw std::runtime_error(failure);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tarnel-picture-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::create_directories(folder);
    if (!Loader().LoadSet(kConverterLibraries)) {
        std::fprintf(stderr, "%s\n", Loader().LastLoadError().c_str());
        return 1;
    }
    Logger().SetLogLevel(llError);
    av_log_set_level(AV_LOG_ERROR);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const fixtures::FixtureSet clips = fixtures::EnsureFixtures((folder / "fixtures").string());
        const std::string joined = bench::JoinClip(folder, "joined.mkv", clips.h264AacMp4,
                                                   static_cast<int>(kSeconds / fixtures::kFixtureSeconds));
        const std::string sdr = bench::MakeHd(folder, "source-1080p-60s.mp4", joined, kSeconds, 0);
        const std::string hdr = MakeHdr10(folder, sdr);
        const std::string output = (folder / "output-720p.mp4").string();

        std::vector<double> surveyShares, hdrRatios;
        for (int i = 0; i < runs; ++i) {
            const double surveyStart = Now();
            const TPictureSurvey survey = SurveyPictures({sdr});
            const double surveyTime = Now() - surveyStart;
            const double sdrTime = Convert(sdr, output);
            const double hdrTime = Convert(hdr, output);
            surveyShares.push_back(surveyTime / sdrTime);
            hdrRatios.push_back(hdrTime / sdrTime);
            std::printf("run %d: survey %.2f s (%s, %s), SDR conversion %.2f s, HDR10 conversion %.2f s\n",
                        i + 1, surveyTime, ScanText(survey.Scan).c_str(),
                        BarsText(survey.Bars, survey.Width, survey.Height).c_str(), sdrTime, hdrTime);
        }
        std::printf("\n%d s 1920x1080 -> 1280x720 libx264 veryfast, median of %d runs:\n", kSeconds, runs);
        std::printf("  survey / SDR conversion %.3f (aim <= 0.03)\n", Median(surveyShares));
        std::printf("  HDR10 tone-mapped / SDR conversion %.3f (aim <= 1.3)\n", Median(hdrRatios));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
