// What a source's pictures are like, found before they are converted: whether they are interlaced
// or telecined (the libraries' idet over a few runs of consecutive pictures, beside the pictures'
// own flags, which lie often enough), where black bars frame them (pictures spread over the part
// converted; a picture that is nearly one colour tells nothing and is skipped), and whether they
// are HDR (their transfer, and the peak brightness their metadata gives).
#pragma once

#include "base/ToneMapping.h"
#include "converter/LoudnessMeter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace tarnel {

enum class TScan {
    Progressive, // whole pictures (or too few decisive ones to say otherwise)
    Interlaced,  // two fields of different moments in each picture
    Telecined,   // film at 23.976 pictures a second spread over 29.97 by 3:2 pulldown
};

struct TScanFinding {
    TScan Scan = TScan::Progressive;
    int Pictures = 0; // examined
    int Combed = 0;   // found interlaced, either field order
    int Whole = 0;    // found progressive
    // The same, each picture judged alone: the mix of whole and combed pictures that 3:2 pulldown
    // makes shows here, where the judgement over runs of pictures settles on "combed".
    int SingleCombed = 0;
    int SingleWhole = 0;
    int Repeated = 0; // with a field repeated from the picture before
    int Flagged = 0;  // flagged interlaced by the decoder
    bool TopFirst = true;
    double FrameRate = 0; // of the stream, pictures a second
};

// Bands of a picture, in pixels.
struct TCropBox {
    int Top = 0;
    int Bottom = 0;
    int Left = 0;
    int Right = 0;
    bool Empty() const { return Top == 0 && Bottom == 0 && Left == 0 && Right == 0; }
    bool operator==(const TCropBox&) const = default;
};

// The rows and columns of one picture that show something, half-open: [Top, Bottom) x [Left, Right).
struct TPictureArea {
    int Top = 0;
    int Bottom = 0;
    int Left = 0;
    int Right = 0;
};

constexpr int kBarSamples = 20;         // pictures looked at for black bars, spread over the part
constexpr int kFewestUsableSamples = 8; // fewer usable ones than this: nothing is cropped

struct TBarsFinding {
    TCropBox Crop;   // what can go without cutting anything any usable sample shows
    int Samples = 0; // pictures looked at
    int Usable = 0;  // of them, not nearly one colour
};

struct TColourFacts {
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
    // The brightest light the pictures hold, cd/m²: the content light level, else the mastering
    // display's peak, else 1000; a value of zero or beyond reason counts as absent.
    double PeakNits = 1000;
    bool PeakFromMetadata = false;
    bool IsHdr() const { return IsHdrTransfer(Transfer); }
};

struct TPictureSurvey {
    bool HasPicture = false; // the source has a moving picture to survey
    int Width = 0;           // as decoded
    int Height = 0;
    TScanFinding Scan;
    TBarsFinding Bars;
    TColourFacts Colour;
};

struct TPictureSurveyJob {
    std::string Source;
    int64_t StartUs = 0;     // the converted part of the source
    int64_t DurationUs = -1; // -1: to the end
    double TimeoutSeconds = 30;
    bool Scan = true; // look for interlacing and pulldown
    bool Bars = true; // look for black bars
};

// Throws FFmpegException when the source cannot be read, and when `progress` stops the survey
// (the text is then "stopped").
TPictureSurvey SurveyPictures(const TPictureSurveyJob& job, const TMeasureProgress& progress = {});

// The part of `picture` (planar YUV) that is not black; none when the picture is nearly one colour
// (a dark scene, a fade) and so tells nothing about its bars.
std::optional<TPictureArea> PictureAreaOf(const AVFrame* picture);
// The crop that keeps every area given, in even pixels; none (an empty box) with fewer than
// kFewestUsableSamples areas, and bands narrower than 1 % of their side are left alone.
TBarsFinding BarsFromAreas(const std::vector<std::optional<TPictureArea>>& areas, int width, int height);
// What the counts of idet's multiple-frame detection and the flags say about the pictures.
TScan ScanFromCounts(const TScanFinding& counts);

// "progressive", "interlaced (top field first)", "telecined (3:2 pulldown)".
std::string ScanText(const TScanFinding& finding);
// "1920x800 of 1920x1080 (crop 140:140:0:0)", or "no black bars".
std::string BarsText(const TBarsFinding& bars, int width, int height);

} // namespace tarnel
