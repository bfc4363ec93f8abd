// The player's own threads: the play thread runs the SDL event loop that shows pictures (and, drawing
// into a host's window, parks between files), the event thread delivers position and state events to
// the host.
#include "base/FFmpegLogger.h"
#include "base/MainThread.h"
#include "player/FFPlayer.h"
#include "player/PlaybackSession.h"
#include "player/PlayerDisplay.h"

#include <utility>

namespace tarnel {

namespace {

// The player whose parked play thread keeps SDL up, if any.
std::mutex gParkedMutex;
TCustomPlayer* gParkedPlayer = nullptr;

// Player events left in SDL's queue by a closed file (a quit pushed again while it was closing)
// must not reach the next file.
void FlushPlayerEvents() {
    const PlayerEventTypes& types = PlayerEvents();
    for (uint32_t type :
         {types.AllocatePicture, types.Refresh, types.Quit, types.ResetDisplay, types.Capture})
        SDL_FlushEvent(type);
}

} // namespace

void TCustomPlayer::RunPlayThread(SDL_Window* hostWindow) {
    bool endReported = false;
    {
        PlayerDisplay display(hostWindow);
        for (;;) {
            PostState(psPlay);
            try {
                RunEventLoop(display);
            } catch (const std::exception& e) {
                Logger().Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
                std::lock_guard lock(playerLock_);
                CloseSessionLocked();
            }
            // A window of the player's own closes with its file.
            if (!display.DrawsIntoHostWindow() || !display.HasSurface())
                break;
            if (!ParkUntilNextFile(display)) {
                endReported = true;
                break;
            }
        }
    }
    SDL_Quit();
    if (!endReported)
        EndPlayThreadFile();
}

void TCustomPlayer::EndPlayThreadFile() {
    PostState(psStop);
    playThreadFinished_.Set();
}

bool TCustomPlayer::ParkUntilNextFile(PlayerDisplay& display) {
    display.Blank();
    FlushPlayerEvents();
    std::unique_lock lock(parkMutex_);
    {
        std::lock_guard parkedLock(gParkedMutex);
        gParkedPlayer = this;
    }
    parked_ = true;
    EndPlayThreadFile();
    parkCond_.wait(lock, [this] { return nextFile_ || leavePark_; });
    parked_ = false;
    leavePark_ = false;
    return std::exchange(nextFile_, false);
}

bool TCustomPlayer::TakeParkedDisplay(uintptr_t window) {
    {
        std::lock_guard lock(gParkedMutex);
        if (gParkedPlayer && gParkedPlayer != this)
            std::exchange(gParkedPlayer, nullptr)->LeavePark();
    }
    DisplayKey parkedKey;
    {
        std::lock_guard lock(parkMutex_);
        if (!parked_)
            return false;
        parkedKey = parkedKey_;
    }
    if (window && !disableDisplay_ && parkedKey == DisplayKey{window, audioDriver_, videoDriver_}) {
        {
            std::lock_guard lock(gParkedMutex);
            if (gParkedPlayer == this)
                gParkedPlayer = nullptr;
        }
        FlushPlayerEvents();
        return true;
    }
    ShutDownParkedDisplay();
    return false;
}

void TCustomPlayer::ShutDownParkedDisplay() {
    {
        std::lock_guard lock(gParkedMutex);
        if (gParkedPlayer == this)
            gParkedPlayer = nullptr;
    }
    LeavePark();
}

void TCustomPlayer::LeavePark() {
    {
        std::lock_guard lock(parkMutex_);
        if (!parked_)
            return;
        leavePark_ = true;
        parkCond_.notify_all();
    }
    if (playThread_.joinable())
        playThread_.join();
    displayWindow_ = nullptr;
}

// SDL wakes a waiting event loop by a message to its window; a window SDL draws into but did not
// make (the host's panel) gets that message in the host's connection instead, so the loop would
// sleep through pushed events until the wait ends. The refresh thread pushes an event every 5 ms,
// and the wait is as short, so pictures are shown on time in either kind of window.
constexpr int kEventWaitMs = 5;

void TCustomPlayer::RunEventLoop(PlayerDisplay& display) {
    // The renderer is made while the first picture is still being decoded, not when it asks for
    // its overlay: making it takes as long as decoding a large picture.
    if (std::shared_ptr<PlaybackSession> session = Session(); session && session->HasVideo) {
        std::lock_guard lock(playerLock_);
        OpenVideoMode(*session, display, false);
    }
    for (;;) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, kEventWaitMs)) {
            if (!Session())
                return;
            continue;
        }
        std::lock_guard lock(playerLock_);
        std::shared_ptr<PlaybackSession> session = Session();
        if (!session)
            return;
        if (!HandleEvent(event, display, *session))
            return;
    }
}

bool TCustomPlayer::HandleEvent(const SDL_Event& event, PlayerDisplay& display, PlaybackSession& session) {
    const PlayerEventTypes& types = PlayerEvents();
    if (event.type == SDL_QUIT || event.type == types.Quit) {
        CloseSessionLocked();
        return false;
    }
    if (event.type == types.Refresh) {
        Refresh(session, display, RefreshMode::Timer);
        session.RefreshPending = false;
    } else if (event.type == types.AllocatePicture) {
        AllocatePicture(session, display);
    } else if (event.type == types.ResetDisplay) {
        OpenVideoMode(session, display, true);
        Display(session, display);
    } else if (event.type == types.Capture) {
        CaptureFor(display);
    } else if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            if (display.SetVideoMode(event.window.data1, event.window.data2)) {
                screenWidth_ = event.window.data1;
                screenHeight_ = event.window.data2;
            }
            if (session.Paused)
                Refresh(session, display, RefreshMode::Redraw);
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            if (session.Paused)
                Refresh(session, display, RefreshMode::Redraw);
            else
                Display(session, display);
        }
    }
    return true;
}

void TCustomPlayer::CaptureFor(PlayerDisplay& display) {
    std::lock_guard lock(captureMutex_);
    if (captureTarget_)
        captureResult_ = display.ReadPixels(*captureTarget_);
    captureDone_.Set();
}

void TCustomPlayer::RunEventThread() {
    for (;;) {
        const PlayerEvent event = ring_.Pop();
        if (event.Kind == PlayerEvent::NoEvent) {
            ring_.WaitPending();
            continue;
        }
        if (event.Kind == PlayerEvent::StopEvent)
            break;
        // The handler is looked up when the event is handled: a player that is going has none.
        if (event.Kind == PlayerEvent::PositionEvent) {
            Deliver([this, pts = event.Pts] {
                TPositionEvent handler;
                {
                    std::lock_guard lock(handlersMutex_);
                    handler = OnPosition_;
                }
                if (handler)
                    handler(*this, pts);
            });
        } else if (event.Kind == PlayerEvent::StateEvent) {
            Deliver([this, state = event.State] {
                TPlayStateEvent handler;
                {
                    std::lock_guard lock(handlersMutex_);
                    handler = OnState_;
                }
                if (handler)
                    handler(*this, state);
            });
            if (event.State == psStop)
                break;
        }
    }
}

} // namespace tarnel
