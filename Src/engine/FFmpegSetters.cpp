// Typed setters used by the conversion component; each bypasses option-text parsing.
#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "engine/FFmpeg.h"

namespace tarnel {

// Runs under the preview lock. A change to flags with bit 0 clear drops the previewer, while
// setting the same flags again keeps it.
void TCustomFFmpeg::SetPreviewFlags(uint8_t flags) {
    std::lock_guard lock(PreviewLock());
    if (flags != previewFlags_ && !(flags & 1))
        Previewer.reset(); // the preview window goes with its switch
    previewFlags_ = flags;
}

// AV_NOPTS_VALUE leaves the current start time unchanged.
void TCustomFFmpeg::SetStartTime(int64_t us) {
    if (us != AV_NOPTS_VALUE)
        Opt.StartTime = us;
}

void TCustomFFmpeg::SetRecordingTime(int64_t us) {
    if (us == AV_NOPTS_VALUE)
        return;
    Opt.RecordingTime = us;
    // Also replaces totalDuration_. A joined output added later overwrites it with the summed
    // input durations.
    totalDuration_ = us;
}

void TCustomFFmpeg::SetProgramID(int32_t id) {
    if (id >= 0)
        Opt.ProgramId = id;
}

// Negative volumes are ignored. 256 is the value for which ReceiveDecoded leaves samples
// unchanged.
void TCustomFFmpeg::SetAudioVolume(int32_t volume) {
    if (volume >= 0)
        Opt.AudioVolume = volume;
}

// Cuts are made in top, bottom, left, right order. A throw leaves the earlier cuts applied.
void TCustomFFmpeg::SetCrop(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    CropEdge(TCropEdge::Top, top);
    CropEdge(TCropEdge::Bottom, bottom);
    CropEdge(TCropEdge::Left, left);
    CropEdge(TCropEdge::Right, right);
}

// Each cut makes the picture the next one applies to smaller.
void TCustomFFmpeg::CropEdge(TCropEdge edge, int32_t band) {
    if (band <= 0)
        return;
    const bool vertical = edge == TCropEdge::Top || edge == TCropEdge::Bottom;
    int32_t& size = vertical ? Opt.FrameHeight : Opt.FrameWidth;
    // A band must leave at least one row or column. With a height of 480, a top band of 480
    // throws, while 479 leaves 1.
    if (band >= size)
        throw FFmpegException(Format("%s crop dimensions are outside the range of the original image.\n"
                                     "Remember to crop first and scale second.",
                                     vertical ? "Vertical" : "Horizontal"));
    // Indexed by the enumerator's value, so the values of Top, Bottom, Left and Right must be 0 to
    // 3 in this order.
    int32_t* const bands[] = {&Opt.CropTop, &Opt.CropBottom, &Opt.CropLeft, &Opt.CropRight};
    *bands[static_cast<int>(edge)] = band;
    // A height of 480 cut by 40 at the top and then 40 at the bottom leaves 400.
    size -= band;
}

// Flags only accumulate here, so passing false never clears one that is set.
void TCustomFFmpeg::DisableStreams(bool audio, bool video, bool subtitle) {
    Opt.AudioDisable = Opt.AudioDisable || audio;
    Opt.VideoDisable = Opt.VideoDisable || video;
    Opt.SubtitleDisable = Opt.SubtitleDisable || subtitle;
}

void TCustomFFmpeg::SetLanguages(const std::string& audio, const std::string& video,
                                 const std::string& subtitle) {
    Opt.AudioLanguage = audio;
    Opt.VideoLanguage = video;
    Opt.SubtitleLanguage = subtitle;
}

// Zero or negative delays are ignored.
void TCustomFFmpeg::SetMuxDelay(float seconds) {
    if (seconds > 0)
        Opt.MuxMaxDelay = seconds;
}

// Zero or negative preloads are ignored.
void TCustomFFmpeg::SetMuxPreload(float seconds) {
    if (seconds > 0)
        Opt.MuxPreload = seconds;
}

// Entries wait until the next output takes them. Duplicate keys are kept, and the first one wins
// there.
void TCustomFFmpeg::AddMetadata(const std::string& key, const std::string& value) {
    Metadata.emplace_back(key, value);
}

} // namespace tarnel
