// The records the conversion component hands to its four event handlers.
#pragma once

#include "base/Bitmap.h"
#include "converter/LoudnessMeter.h"
#include "converter/PictureAdaptation.h"
#include "converter/QualityMeter.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

class TCustomFFConverter;

struct THookInfo {
    int32_t TaskIndex = -1;
    TBitmap* Bitmap = nullptr; // the handler may draw on it
    int32_t FrameNumber = 0;
    int64_t PTS = 0;       // µs, of the decoded input picture
    bool Update = true;    // in/out: write the bitmap back into the picture
    bool StopHook = false; // in/out: no further calls for this task
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
    int32_t TaskIndex = -1;
    const TBitmap* Bitmap = nullptr;
    int32_t FrameNumber = 0;
    int64_t PTS = 0; // µs, of the encoded picture
};

// What a task is doing: its measuring passes come before and after the conversion itself.
enum class TTaskPhase { Converting, MeasuringLoudness, MeasuringQuality, LookingAtPictures };

struct TProgressInfo {
    int32_t TaskIndex = -1;
    int32_t FileIndex = 0; // -1 in the task's final report
    int32_t FrameNumber = -1;
    int32_t FPS = -1;
    float Quality = -1;
    float BitRate = 0;           // kbit/s
    int64_t TotalSize = 0;       // bytes
    int64_t CurrentDuration = 0; // µs
    int64_t TotalDuration = -1;  // µs
    TTaskPhase Phase = TTaskPhase::Converting;
};
using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
    int32_t TaskIndex = -1; // -1: the final report of the whole run
    bool Finished = false;
    bool Failed = false;
    std::string ErrorMessage;
    // The measuring passes, when the task's output options asked for them.
    TPictureReport Pictures;   // what the look at the source's pictures found and did
    double LoudnessTarget = 0; // LUFS; 0: the sound was left as it is
    TLoudness Loudness;        // of the source, before the gain
    bool QualityMeasured = false;
    TQualityReport Quality;
    std::string QualityError; // why the quality could not be measured
};

using TCustomHookEvent = std::function<void(TCustomFFConverter& sender, PHookInfo info)>;
using TPreviewBitmapEvent = std::function<void(TCustomFFConverter& sender, const TPreviewInfo& info)>;
using TProgressEvent = std::function<void(TCustomFFConverter& sender, PProgressInfo info)>;
using TTerminateEvent = std::function<void(TCustomFFConverter& sender, const TTerminateInfo& info)>;

} // namespace tarnel
