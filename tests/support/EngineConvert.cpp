/*
 * Runs one conversion with a TCustomFFmpeg engine created for this call, in the order reset,
 * input, options, output, start, then the checks. Each failing step returns its message at once,
 * so an empty string means the run finished without an error. MakeHdr10Grade has no logic of its
 * own: it passes a fixed option list through ConvertWithEngine.
 */
#include "EngineConvert.h"

#include "engine/FFmpeg.h"

namespace tarnel::test {

std::string ConvertWithEngine(const std::string& input, const EngineOptions& options,
                              const std::string& output) {
    TCustomFFmpeg engine;
    engine.Reset();
    if (!engine.AddInputFile(input))
        return "input: " + engine.LastError();
    // Options are set in the given order, after the input and before the output. SetOption's
    // result is not checked, so a rejected option is not reported here.
    for (const auto& [name, value] : options)
        engine.SetOption(name, value);
    // AddOutputFile reports failure with a negative result, unlike AddInputFile's bool.
    if (engine.AddOutputFile(output) < 0)
        return "output: " + engine.LastError();
    engine.Start(false);
    // The error is checked before completion, so a run that records an error reports it even if it
    // also finished.
    if (engine.ErrorOccurred())
        return engine.ErrorMessage();
    return engine.IsFinished() ? std::string() : "not finished";
}

std::string MakeHdr10Grade(const std::string& sdrSource, const std::string& output) {
    // The filter goes through linear light in 32-bit float planar RGB, then converts the
    // primaries, and only then applies the PQ encoding. Its final format matches pix_fmt.
    return ConvertWithEngine(sdrSource,
                             {{"vcodec", "libx264"},
                              {"pix_fmt", "yuv420p10le"},
                              {"color_primaries", "bt2020"},
                              {"color_trc", "smpte2084"},
                              {"colorspace", "bt2020nc"},
                              {"color_range", "tv"},
                              {"vf", "zscale=tin=601:min=470bg:pin=709:rin=limited:t=linear:p=709:npl=100,"
                                     "format=gbrpf32le,zscale=p=2020,"
                                     "zscale=t=smpte2084:m=2020_ncl:r=limited:npl=203,format=yuv420p10le"}},
                             output);
}

} // namespace tarnel::test
