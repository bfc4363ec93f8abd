/*
 * Turns a picture survey and the task's choices into a plan: filters, crop, output size, frame
 * rate and colour settings for the engine, plus a report of what was found and done. PlanPictures
 * runs the scan, bars and tone-map steps in turn on one shared plan, each filling its own fields
 * of the adaptation and the report. PictureReportText later turns that report into one summary
 * line. A survey without a picture leaves the plan at its defaults.
 */
#include "converter/PictureAdaptation.h"

#include "base/FFUtils.h"
#include "base/ToneMapping.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// Every picture, at the same rate; the field order is the picture's own.
constexpr const char* kDeinterlace = "bwdif=mode=send_frame:parity=auto:deint=all";
// Fields matched back into whole pictures, what stays combed deinterlaced, and then (when the rate
// may change) the repeated picture of each five dropped.
constexpr const char* kFieldMatch =
    "fieldmatch=order=auto:combmatch=full,bwdif=mode=send_frame:deint=interlaced";
// The rate left after decimate drops one picture of every five: 30000/1001 × 4/5 = 24000/1001,
// about 23.976.
constexpr AVRational kFilmRate{24000, 1001};

// Rounds down to even and never below 2: 801 gives 800, and 1 gives 0, then 2.
int EncoderSide(int side) {
    return std::max(2, side & ~1);
}

void PlanScan(const TPictureSurvey& survey, const TPictureChoices& choices, TPicturePlan& plan) {
    TPictureReport& report = plan.Report;
    if (choices.Deinterlace == TDeinterlace::Always) {
        plan.Adaptation.SourceFilters = kDeinterlace;
        report.ScanDone = "deinterlaced";
        return;
    }
    // Any choice other than Always or Auto keeps the source's scan, and ScanExamined stays false.
    if (choices.Deinterlace != TDeinterlace::Auto)
        return;
    report.ScanExamined = true;
    report.Scan = survey.Scan;
    switch (survey.Scan.Scan) {
    case TScan::Progressive:
        return;
    case TScan::Interlaced:
        plan.Adaptation.SourceFilters = kDeinterlace;
        report.ScanDone = "deinterlaced";
        return;
    case TScan::Telecined:
        // Decimation changes the output's rate, so it runs only when that rate follows the source;
        // otherwise fields are matched and the picture count stays.
        if (choices.RateFromSource) {
            plan.Adaptation.SourceFilters = std::string(kFieldMatch) + ",decimate";
            plan.Adaptation.FrameRate = kFilmRate;
            report.ScanDone = "inverse telecine to 23.976 fps";
        } else {
            plan.Adaptation.SourceFilters = kFieldMatch;
            report.ScanDone = "fields matched into whole pictures";
        }
        return;
    }
}

void PlanBars(const TPictureSurvey& survey, const TPictureChoices& choices, TPicturePlan& plan) {
    if (!choices.CropBlackBars)
        return;
    TPictureReport& report = plan.Report;
    report.BarsExamined = true;
    report.Bars = survey.Bars;
    const TCropBox& crop = survey.Bars.Crop;
    const int width = survey.Width - crop.Left - crop.Right;
    const int height = survey.Height - crop.Top - crop.Bottom;
    // With 1920x1080 and bands 140/140/0/0 the output is 1920x800; a crop leaving under 2 pixels
    // on a side is not applied, though the report still holds the bars found.
    if (crop.Empty() || width < 2 || height < 2)
        return;
    TVideoAdaptation& a = plan.Adaptation;
    a.CropTop = crop.Top;
    a.CropBottom = crop.Bottom;
    a.CropLeft = crop.Left;
    a.CropRight = crop.Right;
    a.Width = EncoderSide(width);
    a.Height = EncoderSide(height);
}

void PlanToneMap(const TPictureSurvey& survey, const TPictureChoices& choices, TPicturePlan& plan) {
    plan.Report.Colour = survey.Colour;
    // An output deeper than 8 bits keeps the HDR pictures; otherwise they go to BT.709 in limited
    // range.
    if (!choices.ToneMapHdr || !survey.Colour.IsHdr() || choices.OutputDepth > 8)
        return;
    TVideoAdaptation& a = plan.Adaptation;
    a.ToneMap = ToneMapOf(survey.Colour);
    a.Primaries = AVCOL_PRI_BT709;
    a.Transfer = AVCOL_TRC_BT709;
    a.Matrix = AVCOL_SPC_BT709;
    a.Range = AVCOL_RANGE_MPEG;
    plan.Report.ToneMapped = true;
}

const char* TransferName(AVColorTransferCharacteristic transfer) {
    // Any transfer other than HLG is named PQ; this is only reached for tone-mapped reports.
    return transfer == AVCOL_TRC_ARIB_STD_B67 ? "HLG" : "PQ";
}

} // namespace

TPicturePlan PlanPictures(const TPictureSurvey& survey, const TPictureChoices& choices) {
    TPicturePlan plan;
    if (!survey.HasPicture)
        return plan;
    plan.Report.Surveyed = true;
    plan.Report.Width = survey.Width;
    plan.Report.Height = survey.Height;
    PlanScan(survey, choices, plan);
    PlanBars(survey, choices, plan);
    PlanToneMap(survey, choices, plan);
    return plan;
}

// Only the transfer, matrix, range and peak are carried over; the primaries are not.
THdrPictures ToneMapOf(const TColourFacts& colour) {
    THdrPictures pictures;
    pictures.Transfer = colour.Transfer;
    pictures.Matrix = colour.Matrix;
    pictures.Range = colour.Range;
    pictures.PeakNits = colour.PeakNits;
    return pictures;
}

std::string PictureReportText(const TPictureReport& report) {
    if (!report.Surveyed)
        return {};
    std::string text;
    // Joins the non-empty parts with "; ", so steps that did nothing leave no stray separator.
    const auto add = [&text](const std::string& part) {
        if (!part.empty())
            text += (text.empty() ? "" : "; ") + part;
    };
    // Auto on a progressive source adds nothing here; Always adds only "deinterlaced", with no
    // scan description.
    if (report.ScanExamined && report.Scan.Scan != TScan::Progressive)
        add(ScanText(report.Scan) + (report.ScanDone.empty() ? "" : ", " + report.ScanDone));
    else
        add(report.ScanDone);
    if (report.BarsExamined && !report.Bars.Crop.Empty())
        add("black bars cut: " + BarsText(report.Bars, report.Width, report.Height));
    if (report.ToneMapped)
        add(Format("HDR (%s, peak %.0f cd/m\u00b2) tone-mapped to SDR", TransferName(report.Colour.Transfer),
                   report.Colour.PeakNits));
    return text;
}

} // namespace tarnel
