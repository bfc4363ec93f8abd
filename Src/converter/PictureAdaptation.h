// What a task does about what the picture survey found: which deinterlacer or inverse telecine
// runs, which black bars are cut (and the size that follows), and whether HDR is tone-mapped to
// SDR, as the engine's video adaptation and as a report for the task's summary.
#pragma once

#include "converter/PictureSurvey.h"
#include "converter/TaskOptions.h"
#include "engine/FFmpeg.h"

#include <string>

namespace tarnel {

struct TPictureChoices {
    TDeinterlace Deinterlace = TDeinterlace::Off;
    bool CropBlackBars = false; // the output's size follows the picture, so bars can go
    bool ToneMapHdr = false;
    bool RateFromSource = true; // the output keeps the source's picture rate (none was asked for)
    int OutputDepth = 8;        // bits per component of the encoder's pictures
    bool Wanted() const { return Deinterlace != TDeinterlace::Off || CropBlackBars || ToneMapHdr; }
};

// What was found and done, for the summary line and the JSON report.
struct TPictureReport {
    bool Surveyed = false;
    TScanFinding Scan;
    bool ScanExamined = false; // the scan was looked at (Auto), not taken as given
    std::string ScanDone;      // "deinterlaced", "inverse telecine to 23.976 fps", "" (left as it is)
    TBarsFinding Bars;
    bool BarsExamined = false;
    int Width = 0; // the surveyed picture's size
    int Height = 0;
    TColourFacts Colour;
    bool ToneMapped = false;
};

struct TPicturePlan {
    TVideoAdaptation Adaptation;
    TPictureReport Report;
};

TPicturePlan PlanPictures(const TPictureSurvey& survey, const TPictureChoices& choices);

// The tone mapping that takes PQ or HLG pictures with BT.2020 primaries to BT.709 SDR, with the
// light above the SDR range rolled off towards the pictures' peak.
THdrPictures ToneMapOf(const TColourFacts& colour);

// "interlaced (top field first), deinterlaced; black bars cut: 1920x800 of 1920x1080 (crop
// 140:140:0:0); HDR (PQ, peak 1000 cd/m²) tone-mapped to SDR"; empty when the pictures were found
// progressive, without bars and SDR, or were not looked at.
std::string PictureReportText(const TPictureReport& report);

} // namespace tarnel
