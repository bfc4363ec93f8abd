/*
 * Builds the texts a batch run shows: reasons that name their file, each converted file's picture,
 * loudness and quality figures, and the summary's problem list and counts. TBatchSummary::Add
 * files each result under one list by its outcome, and the text methods read those lists back.
 * Reasons avoid naming a file twice by checking whether the message already starts with it.
 */
#include "BatchSummary.h"

#include "base/FFUtils.h"

#include <cmath>
#include <filesystem>

namespace tarnel {

namespace {

std::string LoudnessFigures(const TFileResult& result) {
    switch (result.Loudness.Verdict) {
    case TLoudnessVerdict::Measured:
        // Limiting the peaks to the ceiling can keep a loud target out of reach.
        if (std::fabs(result.Loudness.Reached - result.LoudnessTarget) > 1.0)
            return Format("loudness %.1f LUFS \u2192 %.1f LUFS (%g LUFS would take the peaks above %g dBTP)",
                          result.Loudness.Integrated, result.Loudness.Reached, result.LoudnessTarget,
                          kTruePeakCeiling);
        // Within 1 LU of the target only the target is shown, e.g. -40.1 reached as -23.4 against
        // -23 prints "-40.1 LUFS → -23 LUFS".
        return Format("loudness %.1f LUFS \u2192 %g LUFS", result.Loudness.Integrated, result.LoudnessTarget);
    case TLoudnessVerdict::Silent:
        return "loudness: silent, left as it is";
    case TLoudnessVerdict::TooShort:
        return "loudness: too short to measure (under 400 ms of sound), left as it is";
    case TLoudnessVerdict::NoSound:
        // NoSound adds no loudness part at all.
        break;
    }
    return {};
}

std::string QualityFigures(const TFileResult& result) {
    // A measuring error is reported in place of any quality result.
    if (!result.QualityError.empty())
        return "quality not measured: " + result.QualityError;
    return result.QualityMeasured ? QualityText(result.Quality) : std::string();
}

} // namespace

std::string FileReason(const std::string& file, const std::string& message) {
    // rfind(file, 0) tests for a prefix only: "a.mp4: bad" stays as it is, while "bad" becomes
    // "a.mp4: bad".
    return message.rfind(file, 0) == 0 ? message : file + ": " + message;
}

std::string FailureText(const std::string& file, const std::string& what, const std::string& detail) {
    std::string text = detail;
    // The "file: " prefix is cut from the detail, e.g. "a.mp4: no codec" with "conversion failed"
    // gives "conversion failed: no codec"; an empty detail leaves only what failed.
    if (text.rfind(file + ": ", 0) == 0)
        text.erase(0, file.size() + 2);
    return text.empty() ? what : what + ": " + text;
}

std::string FileFailure(const std::string& file, const std::string& what, const std::string& detail) {
    return file + ": " + FailureText(file, what, detail);
}

std::string TFileResult::Reason() const {
    return FileReason(File, Message);
}

void TBatchSummary::Add(const TFileResult& result) {
    switch (result.Outcome) {
    case TFileOutcome::Converted:
        Converted.push_back(result);
        break;
    case TFileOutcome::Failed:
        Failed.push_back(result);
        break;
    case TFileOutcome::Stopped:
        Stopped.push_back(result);
        break;
    case TFileOutcome::Skipped:
        (result.Existing ? Existing : Skipped).push_back(result);
        break;
    }
}

std::string TFileResult::FiguresText() const {
    std::string text = PictureReportText(Pictures);
    // The picture report comes first, then loudness, then quality, joined by commas and leaving
    // out empty parts; loudness is left out when no target was set.
    for (const std::string& part :
         {LoudnessTarget != 0 ? LoudnessFigures(*this) : std::string(), QualityFigures(*this)})
        if (!part.empty())
            text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string TBatchSummary::FiguresText() const {
    std::string text;
    for (const TFileResult& result : Converted) {
        const std::string figures = result.FiguresText();
        if (!figures.empty())
            text += (text.empty() ? "" : "\n") + std::filesystem::path(result.File).filename().string() +
                    ": " + figures;
    }
    return text;
}

std::string TBatchSummary::ProblemsText() const {
    std::string text;
    // Existing files are not counted as problems and are left out.
    for (const auto* list : {&Skipped, &Failed, &Stopped})
        for (const TFileResult& result : *list)
            text += (text.empty() ? "" : "\n") + result.Reason();
    return text;
}

std::string TBatchSummary::CountsText() const {
    // Skipped files are counted with the failed ones, e.g. 3 converted, 1 failed and 1 skipped
    // print "3 files converted, 2 failed".
    return std::to_string(Converted.size()) + " files converted, " +
           std::to_string(Failed.size() + Skipped.size()) + " failed" +
           (Existing.empty() ? "" : ", " + std::to_string(Existing.size()) + " done before");
}

} // namespace tarnel
