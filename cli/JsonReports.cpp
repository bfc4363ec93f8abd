/*
 * Builds the single-line JSON report for one file from its TFileResult and the caller's timing
 * facts. FileResultJson assembles the top-level object. The helpers turn outcome and scan enums
 * into fixed strings and give null for the loudness, quality and pictures sections when there is
 * nothing to report, so every key appears on every line. The object is serialised compactly, with
 * invalid UTF-8 replaced rather than raising an exception.
 */
#include "JsonReports.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tarnel::cli {

namespace {

using nlohmann::json;

const char* StatusOf(TFileOutcome outcome) {
    switch (outcome) {
    case TFileOutcome::Converted:
        return "finished";
    case TFileOutcome::Failed:
        return "failed";
    case TFileOutcome::Stopped:
        return "stopped";
    case TFileOutcome::Skipped:
        break;
    }
    // Skipped, and any value not listed above, comes out as "skipped".
    return "skipped";
}

json LoudnessJson(const TFileResult& result) {
    // A zero target means no normalising was asked for; such files, and files without sound, get
    // null instead of an object.
    if (result.LoudnessTarget == 0 || result.Loudness.Verdict == TLoudnessVerdict::NoSound)
        return nullptr;
    json loudness{{"target", result.LoudnessTarget}};
    switch (result.Loudness.Verdict) {
    case TLoudnessVerdict::Measured:
        loudness["verdict"] = "measured";
        loudness["source"] = result.Loudness.Integrated;
        loudness["range"] = result.Loudness.Range;
        loudness["true_peak"] = result.Loudness.TruePeak;
        loudness["output"] = result.Loudness.Reached;
        break;
    case TLoudnessVerdict::Silent:
        loudness["verdict"] = "silent";
        break;
    default:
        // Every verdict other than measured or silent is reported as "too short"; only a measured
        // file carries the source, range, peak and reached figures.
        loudness["verdict"] = "too short";
        break;
    }
    return loudness;
}

json QualityJson(const TFileResult& result) {
    // A failed measurement is reported before the video check, so the error shows even when no
    // pictures were compared.
    if (!result.QualityError.empty())
        return json{{"error", result.QualityError}};
    if (!result.QualityMeasured || !result.Quality.HasVideo)
        return nullptr;
    const TQualityReport& quality = result.Quality;
    // Identical pictures have an infinite PSNR, which JSON cannot hold.
    return json{{"psnr", std::isinf(quality.Psnr) ? json(nullptr) : json(quality.Psnr)},
                {"identical", std::isinf(quality.Psnr)},
                {"ssim", quality.Ssim},
                {"pictures", quality.ComparedPictures},
                {"source_pictures", quality.SourcePictures},
                {"by_timestamp", quality.ByTimestamp}};
}

const char* ScanName(TScan scan) {
    switch (scan) {
    case TScan::Interlaced:
        return "interlaced";
    case TScan::Telecined:
        return "telecined";
    case TScan::Progressive:
        break;
    }
    // Progressive is also the fallback for any value not listed.
    return "progressive";
}

// What the look at the pictures found and did; null when they were not looked at.
json PicturesJson(const TFileResult& result) {
    const TPictureReport& report = result.Pictures;
    if (!report.Surveyed)
        return nullptr;
    json pictures{{"width", report.Width}, {"height", report.Height}};
    if (report.ScanExamined)
        pictures["scan"] = ScanName(report.Scan.Scan);
    // The key is always present; it is null when nothing was done to the scan.
    pictures["deinterlace"] = report.ScanDone.empty() ? json(nullptr) : json(report.ScanDone);
    if (report.BarsExamined) {
        const TCropBox& crop = report.Bars.Crop;
        pictures["crop"] =
            json{{"top", crop.Top},     {"bottom", crop.Bottom},          {"left", crop.Left},
                 {"right", crop.Right}, {"samples", report.Bars.Samples}, {"usable", report.Bars.Usable}};
    }
    pictures["hdr"] = report.Colour.IsHdr();
    pictures["tone_mapped"] = report.ToneMapped;
    if (report.ToneMapped)
        pictures["peak"] = report.Colour.PeakNits;
    return pictures;
}

} // namespace

std::string FileResultJson(const TFileResult& result, const TFileFacts& facts) {
    // Seconds are rounded to three decimals and speed to two, e.g. 12.34567 becomes 12.346 and
    // 3.456 becomes 3.46; a Size of -1 becomes null.
    const json line{{"source", result.File},
                    {"output", result.Output.empty() ? json(nullptr) : json(result.Output)},
                    {"status", StatusOf(result.Outcome)},
                    {"reason", result.Message.empty() ? json(nullptr) : json(result.Message)},
                    {"seconds", std::round(facts.Seconds * 1000) / 1000},
                    {"speed", std::round(facts.Speed * 100) / 100},
                    {"size", facts.Size >= 0 ? json(facts.Size) : json(nullptr)},
                    {"loudness", LoudnessJson(result)},
                    {"quality", QualityJson(result)},
                    {"pictures", PicturesJson(result)}};
    // An indent of -1 gives the compact one-line form, and the replace handler writes U+FFFD for
    // each invalid UTF-8 byte instead of throwing.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace tarnel::cli
