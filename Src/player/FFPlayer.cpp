// TFFPlayer's operations on the host's thread: loading, opening and closing, pause, step, seek,
// snapshots, and posting events into the ring.
#include "player/FFPlayer.h"

#include "base/FFUtils.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "base/MainThread.h"
#include "base/PictureRotation.h"
#include "player/PlaybackSession.h"

#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

extern "C" {
#include <libavutil/time.h>
}

namespace tarnel {

namespace {

// The size of the video's pictures as the player shows them: upright, so a quarter turn swaps the
// coded sides.
std::pair<int, int> UprightVideoSize(const PlaybackSession& session) {
    // Example: a 1920x1080 stream whose turn swaps sides reports 1080x1920.
    const int width = session.VideoCodec->width;
    const int height = session.VideoCodec->height;
    if (TurnSwapsSides(session.VideoTurn))
        return {height, width};
    return {width, height};
}

} // namespace

const PlayerEventTypes& PlayerEvents() {
    // Five consecutive SDL user event types are registered once per process and handed out as
    // first to first+4.
    static const PlayerEventTypes types = [] {
        const uint32_t first = SDL_RegisterEvents(5);
        return PlayerEventTypes{first, first + 1, first + 2, first + 3, first + 4};
    }();
    return types;
}

void TCustomPlayer::PushPlayerEvent(uint32_t type) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

TCustomPlayer::TCustomPlayer() {
    // Called for its side effect: the event types are registered before any thread can push them.
    PlayerEvents();
}

TCustomPlayer::~TCustomPlayer() {
    {
        // Handlers are cleared first, under the lock that PostState, PostPosition and RunHook read
        // them with, so threads still running during the shutdown below find no handler to call.
        std::lock_guard lock(handlersMutex_);
        OnPosition_ = nullptr;
        OnState_ = nullptr;
        OnHook_ = nullptr;
    }
    Close(true);
    JoinThreads();
    ShutDownParkedDisplay();
    DetachProbe(attachedInput_);
}

std::shared_ptr<PlaybackSession> TCustomPlayer::Session() const {
    // Returns a copy, so the caller keeps the session alive even after CloseSessionLocked swaps
    // the member out.
    std::lock_guard lock(sessionMutex_);
    return session_;
}

bool TCustomPlayer::PlaysWithoutSound() const {
    const std::shared_ptr<PlaybackSession> session = Session();
    return session && session->HasAudio && session->WithoutSound;
}

// Returns false so callers can write `return Fail(...)`; lastError_ keeps the latest message.
bool TCustomPlayer::Fail(const std::string& message) {
    lastError_ = message;
    Logger().Log(this, llError, message);
    return false;
}

bool TCustomPlayer::LibrariesLoaded() const {
    return Loader().AllLoaded(kPlayerLibraries);
}

bool TCustomPlayer::LoadLibraries(const std::string& directory) {
    Loader().SetLibraryPath(directory);
    if (Loader().LoadSet(kPlayerLibraries))
        return true;
    lastError_ = Loader().LastLoadError();
    return false;
}

bool TCustomPlayer::InitSDL(uintptr_t window) {
    // The host owns the process's signals; SDL must not turn Ctrl-C into its own quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const auto fail = [&] {
        return Fail(Format("Could not initialize SDL with ScreenHandle(%u): %s",
                           static_cast<unsigned>(window), SDL_GetError()));
    };
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0)
        return fail();
    // With window 0, SDL runs without a host window and hostWindow_ stays null.
    if (!window)
        return true;
    hostWindow_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(window));
    if (!hostWindow_) {
        // fail() runs before SDL_Quit, so SDL_GetError still holds the reason for the message.
        const bool result = fail();
        SDL_Quit();
        return result;
    }
    const char* audio = SDL_GetCurrentAudioDriver();
    const char* video = SDL_GetCurrentVideoDriver();
    Logger().LogFmt(this, llInfo, "using audio driver: %s", audio ? audio : "");
    Logger().LogFmt(this, llInfo, "using video driver: %s", video ? video : "");
    return true;
}

bool TCustomPlayer::QueryDisplay() {
    SDL_DisplayMode mode{};
    // Only desktop display 0 is queried; a zero or negative size counts as failure.
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return false;
    fullScreenWidth_ = mode.w;
    fullScreenHeight_ = mode.h;
    return true;
}

void TCustomPlayer::ResetOpenState() {
    step_ = false;
    // INT64_MIN makes the first position of a new file differ from any reported one; seekDone_ is
    // set so nothing waits on a seek from the previous file.
    LastReportedPosition = INT64_MIN;
    seekDone_.Set();
}

bool TCustomPlayer::Open(const std::string& fileName, uintptr_t window) {
    if (!LibrariesLoaded())
        return Fail("libav or libsdl not loaded.");
    // The previous file's threads end before SDL is touched; a display parked for this window is
    // taken over instead of initialising SDL again.
    Close(true);
    JoinThreads();
    const bool reuse = TakeParkedDisplay(window);
    if (!reuse) {
        // SDL reads these variables when it initialises, so the driver names are set first, and
        // only when they are non-empty.
        if (*AudioDriverName(audioDriver_))
            setenv("SDL_AUDIODRIVER", AudioDriverName(audioDriver_), 1);
        if (*VideoDriverName(videoDriver_))
            setenv("SDL_VIDEODRIVER", VideoDriverName(videoDriver_), 1);
        if (!InitSDL(window))
            return false;
        displayWindow_ = hostWindow_;
    }
    // A parked display keeps SDL up for the next file; only SDL set up for this one is shut down.
    const auto shutDown = [this, reuse] {
        if (reuse)
            return;
        if (hostWindow_)
            SDL_DestroyWindow(hostWindow_);
        hostWindow_ = nullptr;
        displayWindow_ = nullptr;
        SDL_Quit();
    };
    // Without a display, video is turned off and the desktop size is not queried.
    if (disableDisplay_) {
        disableVideo_ = true;
    } else if (!QueryDisplay()) {
        shutDown();
        return Fail("SDL_GetVideoInfo() failed");
    }
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    ResetOpenState();
    // Events left over from the previous file are dropped before the new session can post.
    ring_.Clear();

    std::string error;
    std::shared_ptr<PlaybackSession> session = OpenSession(*this, fileName, error);
    // On failure, SDL set up for this file is shut down before the error is recorded.
    if (!session) {
        shutDown();
        ResetOpenState();
        return Fail(error);
    }
    {
        // Published before the threads start, so the threads and the host's calls see the new
        // session.
        std::lock_guard lock(sessionMutex_);
        session_ = session;
    }
    fileName_ = fileName;
    window_ = window;
    {
        std::lock_guard lock(probeMutex_);
        probe_.Attach(session->Input);
        attachedInput_ = session->Input;
    }
    // The host hears of the file before any thread runs, so the screen size it returns is in place
    // for the first picture.
    DeliverFileOpen(*session);
    StartThreads(reuse);
    return true;
}

void TCustomPlayer::DeliverFileOpen(const PlaybackSession& session) {
    {
        std::lock_guard snapshot(snapshotMutex_);
        // Both converters are reset, so the next snapshot or hook call sets up for the new picture
        // size.
        snapshotConverter_.Reset();
    }
    {
        std::lock_guard hook(hookMutex_);
        hookConverter_.Reset();
    }
    // An image sequence reports 0; an unknown (negative) duration becomes AV_NOPTS_VALUE.
    const int64_t duration = session.ImageSequence   ? 0
                             : session.Duration >= 0 ? session.Duration
                                                     : AV_NOPTS_VALUE;
    // Both sides stay -1 when there is no video stream or its width is not known yet.
    int frameWidth = -1, frameHeight = -1;
    if (session.VideoCodec && session.VideoCodec->width > 0)
        std::tie(frameWidth, frameHeight) = UprightVideoSize(session);
    const auto fileOpen = [this, duration, frameWidth, frameHeight] {
        DoFileOpen(duration, frameWidth, frameHeight);
    };
    if (!triggerInMainThread_) {
        fileOpen();
    } else if (IsMainThread()) {
        mainThread_.RunWaiting(); // the events of the file before come first
        fileOpen();
    } else {
        // The host's answer (the screen size) is needed before the file plays: an Open off the
        // main thread waits for it.
        CallInMainThread(fileOpen);
    }
    // When the host left either screen side at 0, the display window's own size is used.
    if (window_ && displayWindow_ && (screenWidth_ == 0 || screenHeight_ == 0)) {
        int width = 0, height = 0;
        SDL_GetWindowSize(displayWindow_, &width, &height);
        screenWidth_ = width;
        screenHeight_ = height;
    }
}

void TCustomPlayer::DoFileOpen(int64_t duration, int frameWidth, int frameHeight) {
    if (!OnFileOpen_)
        return;
    // The handler may change the screen size through its last two references, and the new values
    // are kept.
    int screenWidth = screenWidth_, screenHeight = screenHeight_;
    OnFileOpen_(*this, duration, frameWidth, frameHeight, screenWidth, screenHeight);
    screenWidth_ = screenWidth;
    screenHeight_ = screenHeight;
}

void TCustomPlayer::Deliver(std::function<void()> call) {
    // Posted to the main-thread queue when the host asked for main-thread callbacks; otherwise run
    // on the calling thread.
    if (triggerInMainThread_)
        mainThread_.Post(std::move(call));
    else
        call();
}

void TCustomPlayer::StartThreads(bool reuse) {
    eventThread_ = std::thread([this] { RunEventThread(); });
    playThreadFinished_.Reset();
    // A parked play thread is already running with the display, so it is woken for the next file
    // instead of a new one being started.
    if (reuse) {
        std::lock_guard lock(parkMutex_);
        nextFile_ = true;
        parkCond_.notify_all();
        return;
    }
    {
        std::lock_guard lock(parkMutex_);
        // The window and drivers are recorded as the key of the display this play thread will
        // hold.
        parkedKey_ = DisplayKey{window_, audioDriver_, videoDriver_};
    }
    SDL_Window* hostWindow = hostWindow_;
    // The play thread takes over the window; clearing the member leaves the play thread as its
    // only holder.
    hostWindow_ = nullptr;
    playThread_ = std::thread([this, hostWindow] { RunPlayThread(hostWindow); });
}

void TCustomPlayer::JoinThreads() {
    WaitPlayThreadFinished(std::chrono::hours(24));
    JoinPlayThreadUnlessParked();
    if (eventThread_.joinable())
        eventThread_.join();
    // Calls still queued for the main thread run here, so none is left behind from the old file.
    if (IsMainThread())
        mainThread_.RunWaiting();
}

void TCustomPlayer::JoinPlayThreadUnlessParked() {
    {
        std::lock_guard lock(parkMutex_);
        // A parked play thread keeps running to serve the next file, so it is not joined.
        if (parked_)
            return;
    }
    if (playThread_.joinable())
        playThread_.join();
    displayWindow_ = nullptr;
}

bool TCustomPlayer::WaitPlayThreadFinished(std::chrono::milliseconds timeout) {
    return playThreadFinished_.WaitFor(timeout);
}

void TCustomPlayer::Close(bool wait) {
    if (std::shared_ptr<PlaybackSession> session = Session()) {
        // A paused session is unpaused, and stepping cleared, before Quit is pushed.
        if (session->Paused) {
            TogglePause(*session);
            step_ = false;
        }
        PushPlayerEvent(PlayerEvents().Quit);
        if (wait)
            WaitForPlayThread();
    }
    if (wait) {
        // The play thread shuts SDL down itself when it ends.
        WaitPlayThreadFinished(std::chrono::hours(24));
        JoinPlayThreadUnlessParked();
    }
}

void TCustomPlayer::WaitForPlayThread() {
    // Polls in rounds of at least 100 ms. Each round that gets playerLock_ pushes another Quit.
    // Once 10 such rounds have passed while the session is still reading, or 20 in any case, the
    // session is closed from here under the lock; count starts at 1, so these limits are reached
    // at counts 11 and 21.
    for (int count = 1;;) {
        if (playThreadFinished_.WaitFor(std::chrono::milliseconds(100)))
            return;
        if (!Session())
            return;
        if (!playerLock_.try_lock_for(std::chrono::milliseconds(100)))
            continue;
        ++count;
        std::shared_ptr<PlaybackSession> session = Session();
        if ((count > 10 && session && session->ReadingInProgress) || count > 20) {
            CloseSessionLocked();
            playerLock_.unlock();
            return;
        }
        PushPlayerEvent(PlayerEvents().Quit);
        playerLock_.unlock();
    }
}

void TCustomPlayer::CloseSessionLocked() {
    std::shared_ptr<PlaybackSession> session;
    {
        std::lock_guard lock(sessionMutex_);
        // Swapped out under sessionMutex_, so Session() returns null from now on; the close itself
        // runs outside that mutex.
        session.swap(session_);
    }
    if (!session)
        return;
    CloseSession(session);
    ResetOpenState();
}

void TCustomPlayer::DetachProbe(AVFormatContext* input) {
    std::lock_guard lock(probeMutex_);
    // Only the input currently attached is detached; a stale or null pointer leaves the probe
    // alone.
    if (!input || attachedInput_ != input)
        return;
    probe_.Attach(nullptr);
    attachedInput_ = nullptr;
}

void TCustomPlayer::Pause() {
    std::shared_ptr<PlaybackSession> session = Session();
    if (!session || session->Paused)
        return;
    TogglePause(*session);
    step_ = false;
    PostState(psPause);
}

void TCustomPlayer::Resume() {
    std::shared_ptr<PlaybackSession> session = Session();
    if (!session || !session->Paused)
        return;
    TogglePause(*session);
    step_ = false;
    PostState(psResume);
}

void TCustomPlayer::StepFrame() {
    std::shared_ptr<PlaybackSession> session = Session();
    if (!session)
        return;
    if (session->Paused)
        TogglePause(*session);
    // psStep is posted only when stepping starts; further steps while it is set post nothing.
    if (!step_.exchange(true))
        PostState(psStep);
}

void TCustomPlayer::Seek(int64_t position, uint8_t flags, bool wait) {
    std::shared_ptr<PlaybackSession> session = Session();
    if (!session)
        return;
    flags &= 0x0F;
    if (flags & AVSEEK_FLAG_BYTE) {
        RequestSeek(*session, position, 0, flags, wait);
        return;
    }
    // A known duration caps the position, then the start time is added. Example: duration
    // 10,000,000, StartTime 500,000 and position 12,000,000 give a target of 10,500,000; positions
    // at or below 0 pass 1 instead of 0.
    int64_t target = session->Duration >= 0 && session->Duration < position ? session->Duration : position;
    target += session->StartTime;
    RequestSeek(*session, target, position <= 0 ? 1 : 0, flags, wait);
}

TBitmap& TCustomPlayer::CurrentFrame() {
    int64_t pts;
    return CurrentFrame(pts);
}

TBitmap& TCustomPlayer::CurrentFrame(int64_t& pts) {
    std::lock_guard lock(snapshotMutex_);
    TBitmap& bitmap = snapshotConverter_.Bitmap();
    // Stays -1 when there is no video, and the bitmap is then 0x0.
    pts = -1;
    std::shared_ptr<PlaybackSession> session = Session();
    if (!session || !session->HasVideo) {
        bitmap.SetSize(0, 0);
        return bitmap;
    }
    FramePtr picture;
    double shownPts;
    {
        std::lock_guard shown(session->ShownMutex);
        // Cloned under ShownMutex, so the shown picture can be replaced while the copy is
        // converted.
        if (session->ShownPicture)
            picture.reset(av_frame_clone(session->ShownPicture.get()));
        shownPts = session->ShownPts;
    }
    const auto [width, height] = UprightVideoSize(*session);
    bitmap.SetSize(width, height);
    bitmap.Clear();
    // Seconds are turned into microseconds relative to the start: ShownPts 2.5 with StartTime
    // 500,000 gives 2,000,000.
    pts = std::llround(shownPts * 1000000.0) - session->StartTime;
    // Without a picture, the bitmap stays cleared at the upright size; a failed conversion leaves
    // it 0x0.
    if (picture && !snapshotConverter_.ToBitmap(picture.get()))
        bitmap.SetSize(0, 0);
    return bitmap;
}

bool TCustomPlayer::IsPaused() const {
    std::shared_ptr<PlaybackSession> session = Session();
    return !session || session->Paused;
}

void TCustomPlayer::SetAspectRatio(float value) {
    // The display is reset only on a change, and only while a session exists.
    if (aspectRatio_ == value)
        return;
    aspectRatio_ = value;
    if (Session())
        PushPlayerEvent(PlayerEvents().ResetDisplay);
}

void TCustomPlayer::ScreenResized(int width, int height) {
    if (width <= 0 || height <= 0 || (width == screenWidth_ && height == screenHeight_))
        return;
    screenWidth_ = width;
    screenHeight_ = height;
    if (Session())
        PushPlayerEvent(PlayerEvents().ResetDisplay);
}

bool TCustomPlayer::CaptureDisplay(TBitmap& bitmap) {
    if (!Session())
        return false;
    {
        std::lock_guard lock(captureMutex_);
        captureTarget_ = &bitmap;
        captureResult_ = false;
        captureDone_.Reset();
    }
    PushPlayerEvent(PlayerEvents().Capture);
    // Waits up to 5 s for captureDone_. The target is cleared under captureMutex_ afterwards, and
    // a timeout returns false.
    const bool done = captureDone_.WaitFor(std::chrono::seconds(5));
    std::lock_guard lock(captureMutex_);
    captureTarget_ = nullptr;
    return done && captureResult_;
}

bool TCustomPlayer::ClockDifference(double& seconds) {
    std::shared_ptr<PlaybackSession> session = Session();
    if (!session || !session->HasAudio || !session->HasVideo)
        return false;
    // Positive when the video clock is ahead of the audio clock.
    seconds = VideoClock(*session) - AudioClock(*session);
    return true;
}

double TCustomPlayer::ClockSeconds() const {
    // A host clock takes over when set; otherwise the monotonic microsecond clock is converted to
    // seconds.
    return clock_ ? clock_() : av_gettime_relative() / 1000000.0;
}

void TCustomPlayer::PostState(TPlayState state) {
    lastState_ = state;
    bool handled;
    {
        std::lock_guard lock(handlersMutex_);
        handled = static_cast<bool>(OnState_);
    }
    // Without a state handler, only psStop goes into the ring, as a StopEvent; lastState_ is
    // updated either way.
    if (handled)
        ring_.Push({PlayerEvent::StateEvent, state, 0});
    else if (state == psStop)
        ring_.Push({PlayerEvent::StopEvent, state, 0});
}

void TCustomPlayer::PostPosition(int64_t pts) {
    bool handled;
    {
        std::lock_guard lock(handlersMutex_);
        handled = static_cast<bool>(OnPosition_);
    }
    if (handled)
        ring_.Push({PlayerEvent::PositionEvent, psPlay, pts});
}

void TCustomPlayer::RunHook(AVFrame* picture, int64_t pts) {
    if (!hook_)
        return;
    THookEvent handler;
    {
        std::lock_guard lock(handlersMutex_);
        // Copied under the lock, so the destructor clearing the handler cannot race with the call.
        handler = OnHook_;
    }
    if (!handler)
        return;
    std::lock_guard lock(hookMutex_);
    // The picture is written back after the handler, so it is made writable first, which copies it
    // if its buffers are shared.
    if (av_frame_make_writable(picture) < 0)
        return;
    if (!hookConverter_.ToBitmap(picture)) {
        Logger().Log(this, llError, "Cannot initialize the toRGB conversion context");
        return;
    }
    TBitmap& bitmap = hookConverter_.Bitmap();
    // If the handler throws, the error is logged and the picture is left unchanged.
    try {
        std::lock_guard canvas(bitmap.CanvasLock());
        handler(*this, bitmap, pts);
    } catch (const std::exception& e) {
        Logger().Log(this, llError, std::string("Error occurs OnHook: ") + e.what());
        return;
    }
    if (!hookConverter_.FromBitmap(bitmap, picture))
        Logger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
}

} // namespace tarnel
