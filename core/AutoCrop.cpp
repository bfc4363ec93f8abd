/*
 * Runs a picture survey of the whole file, without a scan, and copies the black-bar margins and
 * the picture size it found into the result, or the library's error text when it throws.
 */
#include "AutoCrop.h"

#include "base/FFmpegException.h"
#include "converter/PictureSurvey.h"

namespace tarnel {

TAutoCrop FindBlackBars(const std::string& file) {
    TAutoCrop found;
    TPictureSurveyJob job;
    job.Source = file;
    job.Scan = false;
    try {
        const TPictureSurvey survey = SurveyPictures(job);
        const TCropBox& bars = survey.Bars.Crop;
        found.Crop = {bars.Top, bars.Bottom, bars.Left, bars.Right};
        found.Width = survey.Width;
        found.Height = survey.Height;
    } catch (const FFmpegException& e) {
        // Crop, Width and Height then keep their zero defaults.
        found.Error = e.what();
    }
    return found;
}

} // namespace tarnel
