// The task list of the conversion component and the translation of the option records into
// engine options.
#include "converter/FFConverter.h"

#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/MyUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tarnel {

namespace {

// Extra-option lines that add a stream to an output. AddTask skips them, and AddExtraStreams
// applies them only once the output file is open, each after its kind's per-stream options.
constexpr const char* kStreamLines[] = {"newvideo", "newaudio", "newsubtitle"};
// Preset names in audio, video and subtitle order. Their values are applied through ApplyPreset,
// never through SetOption.
constexpr const char* kPresetLines[] = {"apre", "vpre", "spre"};
// Options that may be given once per extra stream. ApplyOutputOptions queues every non-empty
// occurrence in `pending` so AddExtraStreams can hand them out in order; "vfilters" is renamed
// "vf" before the check.
constexpr const char* kPerStreamNames[] = {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vf"};

// Exact, case-sensitive comparison against a braced list of names.
bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Overload for fixed arrays such as kStreamLines, so the tables need not be repeated as braced
// lists.
template <size_t N>
bool OneOf(const std::string& name, const char* const (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// The value of `name` in an ordered name/value list, or empty.
std::string Lookup(const std::vector<TOptionLine>& list, const std::string& name) {
    // The first entry of that name wins. An entry whose value is empty looks the same as no entry,
    // and callers treat both as "not given".
    for (const auto& [key, value] : list)
        if (key == name)
            return value;
    return {};
}

// Overwrites the first entry of that name in place, else appends one. Entries written only through
// here stay unique per name.
void SetLookup(std::vector<TOptionLine>& list, const std::string& name, const std::string& value) {
    for (auto& [key, current] : list) {
        if (key == name) {
            current = value;
            return;
        }
    }
    list.emplace_back(name, value);
}

// The first pending entry of `name`, removed from the list; else the "def_" value.
std::string TakePerStreamValue(std::vector<TOptionLine>& pending, const std::string& name) {
    // Searches from the front, so extra streams use up per-stream entries in the order they were
    // queued. "def_" entries never match a bare name, so they stay as the fallback for every later
    // stream. For example, with pending {def_acodec=aac, acodec=mp3}, the first newaudio gets mp3
    // (its entry is erased) and the second gets aac.
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->first == name) {
            std::string value = it->second;
            pending.erase(it);
            return value;
        }
    }
    return Lookup(pending, "def_" + name);
}

// An empty value means "not given", so the engine keeps its own default.
void SetIfNotEmpty(TCustomFFmpeg& engine, const char* name, const std::string& value) {
    if (!value.empty())
        engine.SetOption(name, value);
}

// Zero or negative means "not given".
void SetIntIfPositive(TCustomFFmpeg& engine, const char* name, int32_t value) {
    if (value > 0)
        engine.SetIntOption(name, value);
}

// "640x480" → 640, 480; anything else leaves both at 0.
void ParseFrameSize(const std::string& text, int32_t& width, int32_t& height) {
    // sscanf needs both numbers, so "640x" or "0x480" fails the test and the caller's existing
    // values are left as they are. Text after the height, as in "640x480abc", is ignored.
    int w = 0;
    int h = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

// The measuring passes the output options ask for, over the part of the source that is converted.
void PlanPasses(TFFmpeg& task, const TOutputOptions& o, const std::string& frameSize,
                const std::string& videoFilters) {
    // Durations are overwritten, but start times are added to, because AddTask may already have
    // stored the input's start. An input start of 10 s plus an output start of 5 s makes the
    // passes start at 15 s.
    TTaskPasses& passes = task.Passes;
    if (o.Duration != AV_NOPTS_VALUE && o.Duration > 0)
        passes.Loudness.DurationUs = passes.QualityJob.DurationUs = o.Duration;
    if (o.StartTime != AV_NOPTS_VALUE && o.StartTime > 0) {
        passes.Loudness.StartUs += o.StartTime;
        passes.QualityJob.StartUs += o.StartTime;
    }
    // 0 tells the terminate report that the sound was left as it is, which is always the case when
    // audio is disabled.
    passes.LoudnessTarget = o.DisableAudio ? 0 : o.LoudnessTarget;
    passes.Quality = o.MeasureQuality && !o.DisableVideo;
    TQualityJob& quality = passes.QualityJob;
    quality.Output = o.FileName;
    quality.CropTop = std::max(0, o.CropTop);
    quality.CropBottom = std::max(0, o.CropBottom);
    quality.CropLeft = std::max(0, o.CropLeft);
    quality.CropRight = std::max(0, o.CropRight);
    // `frameSize` is the pending "def_s" value, taken from the record's FrameSize or else the
    // first "s" extra line.
    ParseFrameSize(frameSize, quality.Width, quality.Height);
    quality.VideoFilters = videoFilters;
    quality.SourceFilters = o.SourceFilters;
    TPictureChoices& pictures = passes.Pictures;
    // With video disabled, the picture choices keep whatever values they already held.
    if (!o.DisableVideo) {
        pictures.Deinterlace = o.Deinterlace;
        pictures.CropBlackBars = o.CropBlackBars;
        pictures.ToneMapHdr = o.ToneMapHdr;
    }
    // Without an explicit output rate, the pictures pass takes the rate from the source.
    pictures.RateFromSource = o.FrameRate.empty();
    // The survey pass covers the same window as the loudness and quality passes.
    if (o.Duration != AV_NOPTS_VALUE && o.Duration > 0)
        passes.Survey.DurationUs = o.Duration;
    if (o.StartTime != AV_NOPTS_VALUE && o.StartTime > 0)
        passes.Survey.StartUs += o.StartTime;
}

// Makes the task AddTask is opening reachable by Stop from another thread while the open lasts.
class OpeningTask {
public:
    // Publishes the task under the mutex for the whole of the open. If AddInputFile throws, the
    // destructor still clears the slot during unwinding, before the task's unique_ptr is released.
    OpeningTask(std::mutex& mutex, TFFmpeg*& slot, TFFmpeg& task)
        : mutex_(mutex)
        , slot_(slot) {
        std::lock_guard lock(mutex_);
        slot_ = &task;
    }
    ~OpeningTask() {
        std::lock_guard lock(mutex_);
        slot_ = nullptr;
    }
    // Not copyable: a copy would clear the shared slot a second time.
    OpeningTask(const OpeningTask&) = delete;
    OpeningTask& operator=(const OpeningTask&) = delete;

private:
    std::mutex& mutex_;
    TFFmpeg*& slot_;
};

// 1 gives "pal", 2 gives "ntsc", and any other value "auto".
std::string TargetNorm(int norm) {
    switch (norm) {
    case 1:
        return "pal";
    case 2:
        return "ntsc";
    default:
        return "auto";
    }
}

} // namespace

// Returns null for an index outside 0…kMaxFiles−1 or an input that was never probed.
TAVProbe* TFFmpeg::InputProbe(int index) const {
    return index >= 0 && index < kMaxFiles ? probes_[index].get() : nullptr;
}

// Must follow a successful AddInputFile, since it probes the newest input. Any earlier probe at
// that index is replaced, and the probe is attached to the context that InputFiles still owns.
void TFFmpeg::ProbeLastInput() {
    const int index = InputFileCount() - 1;
    if (index < 0 || !InputFiles[index])
        return;
    probes_[index] = std::make_unique<TAVProbe>();
    probes_[index]->Attach(InputFiles[index]->Context.get());
}

TCustomFFConverter::TCustomFFConverter() = default;

// An unfinished run is stopped, queued reports are awaited, and only then are the tasks destroyed.
TCustomFFConverter::~TCustomFFConverter() {
    {
        std::lock_guard lock(terminateLock_);
        remaining_ = 0;
    }
    if (working_ && !allDone_)
        Stop(true);
    reports_.WaitUntilDelivered();
    tasks_.clear();
    // No delivery may still hold a lock when they go.
    std::scoped_lock quiet(hookLock_, terminateLock_);
}

// On failure the loader's message is kept for the caller in lastError_.
bool TCustomFFConverter::LoadLibraries(const std::string& directory) {
    Loader().SetLibraryPath(directory);
    if (Loader().LoadSet(kConverterLibraries))
        return true;
    lastError_ = Loader().LastLoadError();
    return false;
}

// This throws instead of returning a code. AddTask, SetOutputFile and RemoveTask call it outside
// any try, so the exception reaches their caller.
void TCustomFFConverter::RefuseWhileWorking(const char* operation) const {
    if (working_)
        throw FFmpegException(Format("Cannot %s while working.", operation));
}

// Throws on a bad index, so callers can use the reference without checking it.
TFFmpeg& TCustomFFConverter::TaskAt(int index) const {
    if (index < 0 || index >= static_cast<int>(tasks_.size()))
        throw FFmpegException(Format("Task index %d out of range", index));
    return *tasks_[index];
}

// Linear scan by address; returns -1 when the task is not in the list.
int TCustomFFConverter::IndexOf(const TFFmpeg& task) const {
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i].get() == &task)
            return static_cast<int>(i);
    return -1;
}

int TCustomFFConverter::TaskCount() const {
    return static_cast<int>(tasks_.size());
}

// Returns null for a bad task index; the task then range-checks the input index itself.
TAVProbe* TCustomFFConverter::InputProbe(int taskIndex, int inputIndex) const {
    if (taskIndex < 0 || taskIndex >= TaskCount())
        return nullptr;
    return tasks_[taskIndex]->InputProbe(inputIndex);
}

int TCustomFFConverter::AddTask(const std::string& fileName, TInputOptions* options) {
    RefuseWhileWorking("AddTask");
    auto task = std::make_unique<TFFmpeg>();
    try {
        task->Reset();
        task->SetVerbosity(verbosity_);
        // Bit 1 is the preview and bit 2 the preview bitmap. This is the same layout that
        // SetPreview and SetPreviewBitmap edit.
        task->SetPreviewFlags(static_cast<uint8_t>((preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0)));
        // A raw pointer is enough here because tasks_ holds unique_ptrs. Growing the vector moves
        // the pointers, never the task, so this address stays valid while the task is listed.
        TFFmpeg* raw = task.get();
        task->PreviewCallback = [this, raw](TCustomFFmpeg&, TBitmap& bitmap, int64_t pts, int32_t counter) {
            DoPreviewBitmap(*raw, bitmap, pts, counter);
        };
        if (options) {
            // The caller's record is changed: an empty FileName is filled in.
            if (options->FileName.empty())
                options->FileName = fileName;
            // Stream, preset and filter lines are skipped here, since they apply to outputs and
            // are read again by SetOutputFile.
            for (const auto& [name, value] : ParseExtOptions(options->ExtOptions)) {
                if (OneOf(name, kStreamLines) || OneOf(name, kPresetLines) || OneOf(name, {"vfilters", "vf"}))
                    continue;
                task->SetOption(name, value);
            }
            SetIfNotEmpty(*task, "f", options->ForceFormat);
            task->SetStartTime(options->StartTime);
            // The input's start seeds all three passes; PlanPasses later adds any output start on
            // top.
            if (options->StartTime != AV_NOPTS_VALUE && options->StartTime > 0)
                task->Passes.Loudness.StartUs = task->Passes.QualityJob.StartUs =
                    task->Passes.Survey.StartUs = options->StartTime;
            task->SetProgramID(options->ProgramID);
        }
        task->Passes.Loudness.Source = task->Passes.QualityJob.Source = task->Passes.Survey.Source = fileName;
        task->SetTimeout(timeout_);
        task->Passes.Loudness.TimeoutSeconds = task->Passes.QualityJob.TimeoutSeconds =
            task->Passes.Survey.TimeoutSeconds = timeout_;
        // The task can be reached by Stop only while AddInputFile runs.
        bool opened = false;
        {
            OpeningTask opening(openingMutex_, opening_, *task);
            opened = task->AddInputFile(fileName);
        }
        // On failure the task is dropped and nothing is added to the list.
        if (!opened) {
            lastError_ = task->LastError();
            return -1;
        }
        task->ProbeLastInput();
        ConnectRunCallbacks(*task);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return -1;
    }
    // The task is appended only after every step succeeded, so its index is the last one.
    tasks_.push_back(std::move(task));
    return TaskCount() - 1;
}

// PassProgress receives its sender as an argument, so unlike the other two callbacks it captures
// no pointer to the task.
void TCustomFFConverter::ConnectRunCallbacks(TFFmpeg& task) {
    TFFmpeg* raw = &task;
    task.ProgressCallback = [this, raw](TCustomFFmpeg&, int32_t fileIndex, int64_t totalDuration,
                                        int64_t outputTime, int64_t outputSize, float bitRate, float quality,
                                        int32_t fps, int32_t frameNumber) {
        DoProgress(*raw, fileIndex, totalDuration, outputTime, outputSize, bitRate, quality, fps,
                   frameNumber);
    };
    task.TerminateCallback = [this, raw](TCustomFFmpeg&) {
        DoTerminate(*raw);
    };
    task.PassProgress = [this](TFFmpeg& sender, TTaskPhase phase, double fraction) {
        DoPassProgress(sender, phase, fraction);
    };
}

bool TCustomFFConverter::SetOutputFile(int taskIndex, const std::string& fileName, TOutputOptions* options) {
    RefuseWhileWorking("SetOutputFile");
    TFFmpeg& task = TaskAt(taskIndex);
    // The limit is checked before any option touches the task.
    if (task.OutputCount() >= kMaxFiles) {
        lastError_ = Format("max output files %d reached", kMaxFiles);
        return false;
    }
    try {
        // `pending` spans the open: it is filled before AddOutputFile and used up after it by
        // AddExtraStreams.
        std::vector<TOptionLine> pending;
        if (options) {
            if (options->FileName.empty())
                options->FileName = fileName;
            ApplyOutputOptions(task, *options, pending);
        }
        // A negative result means the open failed; Join is only read when a record was given.
        if (task.AddOutputFile(fileName, options && options->Join) < 0) {
            lastError_ = task.LastError();
            return false;
        }
        // Extra streams need the output to be open already.
        if (options)
            AddExtraStreams(task, *options, pending);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
    return true;
}

// Steps before the output is opened: defaults and pending per-stream entries, target, codecs,
// presets, the extra-option text, the record's fields, metadata, then size and filters.
void TCustomFFConverter::ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& o,
                                            std::vector<TOptionLine>& pending) {
    // Record fields are queued first, so they win over extra lines: an extra line sets a "def_"
    // value only when none exists.
    const std::pair<const char*, const std::string*> defaults[] = {
        {"def_acodec", &o.AudioCodec}, {"def_vcodec", &o.VideoCodec}, {"def_scodec", &o.SubtitleCodec},
        {"def_apre", &o.AudioPreset},  {"def_vpre", &o.VideoPreset},  {"def_spre", &o.SubtitlePreset},
        {"def_s", &o.FrameSize},       {"def_vf", &o.VideoFilters}};
    for (const auto& [name, value] : defaults)
        if (!value->empty())
            pending.emplace_back(name, *value);
    const std::vector<TOptionLine> lines = ParseExtOptions(o.ExtOptions);
    // `name` and `value` are copied so "vfilters" can be renamed "vf" without changing `lines`.
    for (auto [name, value] : lines) {
        if (name == "vfilters")
            name = "vf";
        if (!OneOf(name, kPerStreamNames) || value.empty())
            continue;
        // For example, with VideoCodec "libx264" and an extra line "vcodec=mpeg4", def_vcodec
        // stays libx264 and mpeg4 is queued for the first newvideo.
        if (Lookup(pending, "def_" + name).empty())
            SetLookup(pending, "def_" + name, value);
        pending.emplace_back(name, value);
    }

    // Target values 1–4 select vcd, svcd, dvd or dv. A FallbackNorm of 1 gives "pal" and any other
    // value "ntsc".
    if (o.Target >= 1 && o.Target <= 4) {
        static constexpr const char* kKinds[] = {"vcd", "svcd", "dvd", "dv"};
        task.SetTarget(kKinds[o.Target - 1], TargetNorm(o.TVNorm), o.FallbackNorm == 1 ? "pal" : "ntsc");
    }
    for (const char* name : {"acodec", "vcodec", "scodec"})
        SetIfNotEmpty(task, name, Lookup(pending, std::string("def_") + name));
    for (const char* name : kPresetLines) {
        const std::string value = Lookup(pending, std::string("def_") + name);
        if (!value.empty())
            task.ApplyPreset(name, value);
    }
    for (const auto& [name, value] : lines) {
        if (OneOf(name, kStreamLines) || OneOf(name, kPresetLines) ||
            OneOf(name, {"vfilters", "vf", "acodec", "vcodec", "scodec", "s"}))
            continue;
        task.SetOption(name, value);
    }

    SetIfNotEmpty(task, "f", o.ForceFormat);
    SetIntIfPositive(task, "packetsize", o.PacketSize);
    SetIntIfPositive(task, "muxrate", o.MuxRate);
    task.SetMuxDelay(o.MuxDelay);
    task.SetMuxPreload(o.MuxPreload);
    task.DisableStreams(o.DisableAudio, o.DisableVideo, o.DisableSubtitle);
    task.SetAudioVolume(o.AudioVolume);
    task.SetAudioChannels(o.AudioChannels);
    task.SetAudioSampleRate(o.AudioSampleRate);
    SetIntIfPositive(task, "ab", o.AudioBitrate);
    SetIntIfPositive(task, "abt", o.AudioBitrateTolerance);
    task.SetAudioSync(o.AudioSync);
    SetIfNotEmpty(task, "atag", o.AudioTag);
    SetIfNotEmpty(task, "af", o.AudioFilters);
    SetIfNotEmpty(task, "r", o.FrameRate);
    SetIfNotEmpty(task, "aspect", o.FrameAspectRatio);
    task.SetCrop(o.CropTop, o.CropBottom, o.CropLeft, o.CropRight);
    SetIntIfPositive(task, "g", o.GOPSize);
    SetIntIfPositive(task, "vb", o.VideoBitrate);
    SetIntIfPositive(task, "maxrate", o.VideoMaxRate);
    SetIntIfPositive(task, "minrate", o.VideoMinRate);
    SetIntIfPositive(task, "bt", o.VideoBitrateTolerance);
    SetIntIfPositive(task, "bufsize", o.VideoBufferSize);
    task.SetVideoSync(o.VideoSync);
    SetIfNotEmpty(task, "vtag", o.VideoTag);
    task.SetLanguages(o.AudioLanguage, o.VideoLanguage, o.SubtitleLanguage);
    task.SetInputSync(o.InputSync);
    // Only true is passed on; false leaves the engine's setting alone.
    if (o.CopyTimestamps)
        task.SetCopyTimestamps(true);
    task.SetStartTime(o.StartTime);
    task.SetRecordingTime(o.Duration);
    ApplyMetadata(task, o.Metadata);

    SetIfNotEmpty(task, "pix_fmt", o.PixelFormat);
    for (const std::string& map : o.StreamMaps)
        task.SetOption("map", map);
    if (o.CopyMetadata)
        task.SetOption("map_meta_data", "0:0");

    // Size and filters come last, after the record's fields and the stream maps.
    SetIfNotEmpty(task, "s", Lookup(pending, "def_s"));
    SetIfNotEmpty(task, "vf", Lookup(pending, "def_vf"));
    if (!o.SourceFilters.empty())
        task.SetSourceFilters(o.SourceFilters);
    // The passes get the same default size and filters the output gets.
    PlanPasses(task, o, Lookup(pending, "def_s"), Lookup(pending, "def_vf"));
    // The hook is installed only on request, capturing the task's address just as AddTask does.
    if (o.CustomHook) {
        TFFmpeg* raw = &task;
        task.HookCallback = [this, raw](TCustomFFmpeg&, TBitmap& bitmap, bool& stopHook, bool& update,
                                        int64_t pts, int32_t counter) {
            DoCustomHook(*raw, bitmap, stopHook, update, pts, counter);
        };
    }
}

void TCustomFFConverter::ApplyMetadata(TFFmpeg& task, const TStreamInfo& m) {
    // A negative value means no timestamp, 0 means now, and a positive value is converted from
    // local date-time.
    if (m.Timestamp >= 0) {
        const int64_t seconds =
            m.Timestamp == 0 ? static_cast<int64_t>(std::time(nullptr)) : UnixFromLocalDateTime(m.Timestamp);
        task.SetRecordingTimestamp(seconds);
    }
    if (m.Year > 0)
        task.AddMetadata("year", std::to_string(m.Year));
    if (m.Track > 0)
        task.AddMetadata("track", std::to_string(m.Track));
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &m.Title},     {"author", &m.Author}, {"copyright", &m.Copyright},
        {"comment", &m.Comment}, {"album", &m.Album},   {"genre", &m.Genre}};
    for (const auto& [key, value] : texts)
        if (!value->empty())
            task.AddMetadata(key, *value);
}

// After the output is open: each "newaudio"/"newvideo"/"newsubtitle" line first gets its kind's
// options (the first pending entry of each name, else the default), then the line itself.
void TCustomFFConverter::AddExtraStreams(TFFmpeg& task, const TOutputOptions& options,
                                         std::vector<TOptionLine>& pending) {
    // The options each stream kind takes from `pending`.
    static const std::vector<const char*> kAudio = {"acodec", "apre"};
    static const std::vector<const char*> kVideo = {"vcodec", "vpre", "s", "vf"};
    static const std::vector<const char*> kSubtitle = {"scodec", "spre"};
    for (const auto& [name, value] : ParseExtOptions(options.ExtOptions)) {
        const std::vector<const char*>* kindOptions = name == "newaudio"      ? &kAudio
                                                      : name == "newvideo"    ? &kVideo
                                                      : name == "newsubtitle" ? &kSubtitle
                                                                              : nullptr;
        if (!kindOptions)
            continue;
        // Entries are used up across all streams of a kind, in queue order, whatever their place
        // in the text. With pending {def_vcodec=a, vcodec=a, vcodec=b}, three newvideo lines get
        // a, b, then a from the default.
        for (const char* option : *kindOptions)
            SetIfNotEmpty(task, option, TakePerStreamValue(pending, option));
        task.SetOption(name, value);
    }
}

// TaskAt is called only for its range check, which throws on a bad index.
void TCustomFFConverter::RemoveTask(int taskIndex) {
    RefuseWhileWorking("RemoveTask");
    TaskAt(taskIndex);
    tasks_.erase(tasks_.begin() + taskIndex);
}

// The check runs under the lock, but the wait for deliveries happens outside it before the
// counters are reset.
void TCustomFFConverter::ClearTasks() {
    {
        std::lock_guard lock(terminateLock_);
        if (working_ && !allDone_)
            throw FFmpegException("Cannot ClearTasks while working.");
    }
    reports_.WaitUntilDelivered();
    tasks_.clear();
    lastError_.clear();
    std::lock_guard lock(terminateLock_);
    finished_ = next_ = remaining_ = 0;
    allDone_ = false;
    working_ = false;
    background_ = false;
}

// The value stored is the one the probe keeps after its own handling, not necessarily `seconds`.
void TCustomFFConverter::SetTimeout(double seconds) {
    probe_.SetTimeout(seconds);
    timeout_ = probe_.Timeout();
}

// Only bit 1 of each task's flags changes. Tasks added later get the flag from preview_ in
// AddTask.
void TCustomFFConverter::SetPreview(bool value) {
    preview_ = value;
    for (auto& task : tasks_)
        task->SetPreviewFlags(static_cast<uint8_t>((task->PreviewFlags() & ~1) | (value ? 1 : 0)));
}

// Same as SetPreview, but for bit 2.
void TCustomFFConverter::SetPreviewBitmap(bool value) {
    previewBitmap_ = value;
    for (auto& task : tasks_)
        task->SetPreviewFlags(static_cast<uint8_t>((task->PreviewFlags() & ~2) | (value ? 2 : 0)));
}

} // namespace tarnel
