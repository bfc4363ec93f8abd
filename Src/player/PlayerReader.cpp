// The reading side of a playback session: opening the input and its streams, the reading loop
// with its queue limits, end of input and read errors, the seek and pause protocol, and closing.
#include "base/FFUtils.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "base/PictureRotation.h"
#include "base/UnicodeProtocol.h"
#include "player/FFPlayer.h"
#include "player/PlaybackSession.h"
#include "probe/MainPicture.h"

#include <chrono>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/time.h>
}

namespace tarnel {

namespace {

// Reading stops while the three queues together hold more than this: 15 × 1024 × 1024 = 15,728,640
// bytes.
constexpr int64_t kMaxQueuedBytes = int64_t{15} * 1024 * 1024;
// 20 × 16 × 1024 = 327,680 bytes; an open audio stream whose queue holds this much or less asks
// for more packets.
constexpr int64_t kMinAudioQueueBytes = int64_t{20} * 16 * 1024;
// An open video or subtitle stream whose queue holds this many packets or fewer asks for more.
constexpr int kMinFrames = 5;
// The polling step of the reading loop and of OpenSession's wait for the reader.
constexpr auto kStep = std::chrono::milliseconds(10);

void Sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

// After a waiting seek, waits for the play thread to put the seek's first picture on screen, so that
// CurrentFrame right after the seek gives that picture. The picture-queued event alone does not say
// so: the reader also sets it when it reaches the end of the input. Bounded, because a picture may
// never come (the seek lands after the last one) or never be shown (no display yet, or closing).
void WaitUntilShown(PlaybackSession& session) {
    // The number of flush markers queued so far; once the shown picture's generation reaches it,
    // that picture was decoded after the latest seek.
    int generation;
    {
        std::lock_guard lock(session.SeekMutex);
        generation = session.VideoFlushesQueued;
    }
    // Waits at most 500 ms, polling every 2 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        {
            std::lock_guard lock(session.ShownMutex);
            if (session.ShownGeneration >= generation)
                return;
        }
        // Past the end of the input or after an abort, no further picture will be shown, so
        // waiting longer is useless.
        if (session.EndOfInput || session.AbortRequest || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Given to the input as its interrupt callback: a nonzero answer makes FFmpeg's blocking open or
// read give up, so an abort request can end a read that would otherwise block.
int InterruptCallback(void* opaque) {
    return static_cast<PlaybackSession*>(opaque)->AbortRequest.load() ? 1 : 0;
}

void Log(PlaybackSession& session, TLogLevel level, const std::string& text) {
    Logger().Log(&session.Player, level, text);
}

// Fixed decoder settings of the player.
void ApplyDecoderSettings(AVCodecContext* codec) {
    codec->debug = 0;
    codec->workaround_bugs = FF_BUG_AUTODETECT;
    codec->lowres = 0;
    codec->idct_algo = FF_IDCT_AUTO;
    codec->skip_frame = AVDISCARD_DEFAULT;
    codec->skip_idct = AVDISCARD_DEFAULT;
    codec->skip_loop_filter = AVDISCARD_DEFAULT;
    codec->err_recognition = AV_EF_CAREFUL;
    codec->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
    codec->thread_count = 1;
}

// Null when no decoder exists for the codec, the context cannot be made, the stream parameters do
// not apply, or opening fails.
CodecContextPtr OpenDecoder(AVStream* stream) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return nullptr;
    // Tells the decoder the time base of the packets' timestamps.
    codec->pkt_timebase = stream->time_base;
    ApplyDecoderSettings(codec.get());
    // Opening is done under the shared codec lock, the same one CloseDecoder takes, so opens and
    // closes never overlap.
    std::lock_guard lock(CodecLock());
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

void CloseDecoder(CodecContextPtr& codec) {
    std::lock_guard lock(CodecLock());
    codec.reset();
}

// Starts the video queue afresh with a flush marker, counted so that the video thread can tell
// pictures from before it; a waiting Seek waits for a picture from after it.
void PutVideoFlushMarker(PlaybackSession& session) {
    // Under SeekMutex, so the video thread sees the count, FlushSeen and the queue change
    // together. Old packets are dropped before the marker goes in, and PictureQueued is reset so
    // that a waiting Seek waits for a picture decoded after this marker.
    std::lock_guard lock(session.SeekMutex);
    ++session.VideoFlushesQueued;
    session.FlushSeen = false;
    session.VideoQueue.Flush();
    session.VideoQueue.PutFlushMarker();
    session.Player.PictureQueued().Reset();
}

// The quarter turn that shows the stream upright. Other angles are not applied: the picture is
// shown as stored, and the log says so.
int VideoTurnOf(PlaybackSession& session, const AVStream* stream) {
    // UprightTurn also reports whether the rotation is a right angle and, if not, the angle, which
    // goes into the warning.
    bool rightAngle = true;
    double angle = 0;
    const int turn = UprightTurn(stream, &rightAngle, &angle);
    if (!rightAngle)
        Log(session, llWarning,
            Format("%s: the video asks to be turned by %.1f degrees, which is not a quarter turn; it is "
                   "shown as stored",
                   session.FileName.c_str(), angle));
    return turn;
}

// Opens the decoder for stream `index` and hands it to the session; for audio the device must open
// too, else the decoder is closed and the audio fields are reset. False leaves the stream
// discarded.
bool OpenStream(PlaybackSession& session, int index) {
    AVFormatContext* input = session.Input;
    if (index < 0 || index >= static_cast<int>(input->nb_streams))
        return false;
    AVStream* stream = input->streams[index];
    CodecContextPtr codec = OpenDecoder(stream);
    if (!codec) {
        Log(session, llError, "avcodec_open() failed.");
        return false;
    }
    const AVMediaType type = codec->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
        {
            // The audio callback reads these under AudioMutex, so they are handed over under it.
            std::lock_guard lock(session.AudioMutex);
            session.AudioCodec = std::move(codec);
            session.AudioStream = stream;
            session.AudioStreamIndex = index;
        }
        if (!OpenAudioDevice(session)) {
            Log(session, llError, std::string("SDL_OpenAudio() failed: ") + SDL_GetError());
            CloseDecoder(session.AudioCodec);
            session.AudioStream = nullptr;
            session.AudioStreamIndex = -1;
            return false;
        }
    }
    // OpenInput set every stream to discard all; only streams opened here get their packets
    // delivered again.
    stream->discard = AVDISCARD_DEFAULT;
    switch (type) {
    case AVMEDIA_TYPE_AUDIO: {
        std::unique_lock lock(session.AudioMutex);
        session.AudioDuration = StreamTimeToMicroseconds(stream->duration, stream->time_base);
        session.AudioBufferSize = 0;
        session.AudioBufferIndex = 0;
        session.AudioPacketPending = false;
        // The queue starts empty with a flush marker, so the callback's TakePacket flushes the
        // decoder before the first packet.
        session.AudioQueue.Reset();
        session.AudioQueue.PutFlushMarker();
        session.HasAudio = true;
        lock.unlock();
        // The device starts playing only once the audio state above is set and the lock is
        // released.
        SDL_PauseAudioDevice(session.AudioDevice, 0);
        break;
    }
    case AVMEDIA_TYPE_VIDEO:
        session.VideoCodec = std::move(codec);
        session.VideoStream = stream;
        session.VideoStreamIndex = index;
        session.VideoTurn = VideoTurnOf(session, stream);
        session.VideoQueue.Reset();
        PutVideoFlushMarker(session);
        session.HasVideo = true;
        // The video thread starts only after the turn, the queue, its first flush marker and
        // HasVideo are set; it holds the session by reference, so CloseVideoStream joins it before
        // the session can go.
        session.VideoThread = std::thread([&session] { RunVideoThread(session); });
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        session.SubtitleCodec = std::move(codec);
        session.SubtitleStream = stream;
        session.SubtitleStreamIndex = index;
        session.SubtitleQueue.Reset();
        session.SubtitleQueue.PutFlushMarker();
        session.HasSubtitles = true;
        session.SubtitleThread = std::thread([&session] { RunSubtitleThread(session); });
        break;
    default:
        break;
    }
    return true;
}

// The queue is aborted first, so the callback's TakePacket returns false and FillAudioBlock stops;
// only then are the device and the decoder freed.
void CloseAudioStream(PlaybackSession& session) {
    if (session.AudioStreamIndex < 0)
        return;
    session.AudioQueue.Abort();
    CloseAudioDevice(session);
    session.HasAudio = false;
    session.AudioQueue.Flush();
    session.AudioStream->discard = AVDISCARD_ALL;
    CloseDecoder(session.AudioCodec);
    session.AudioStreamIndex = -1;
    session.AudioStream = nullptr;
    session.AudioDuration = -1;
}

void CloseVideoStream(PlaybackSession& session) {
    if (session.VideoStreamIndex < 0)
        return;
    // Aborting the queue and waking PictureCond gets the video thread out of a wait for a packet
    // or a free picture slot, so the join below returns.
    session.VideoQueue.Abort();
    {
        std::lock_guard lock(session.PictureMutex);
        session.PictureCond.notify_all();
    }
    if (session.VideoThread.joinable())
        session.VideoThread.join();
    session.VideoQueue.Flush();
    session.VideoStream->discard = AVDISCARD_ALL;
    CloseDecoder(session.VideoCodec);
    session.VideoStreamIndex = -1;
    session.VideoStream = nullptr;
}

void CloseSubtitleStream(PlaybackSession& session) {
    if (session.SubtitleStreamIndex < 0)
        return;
    // SubtitleStreamChanged is set under SubtitleMutex with the wake-up, so the subtitle thread
    // and ExpireSubtitles see the change before the join.
    session.SubtitleQueue.Abort();
    {
        std::lock_guard lock(session.SubtitleMutex);
        session.SubtitleStreamChanged = true;
        session.SubtitleCond.notify_all();
    }
    if (session.SubtitleThread.joinable())
        session.SubtitleThread.join();
    session.SubtitleQueue.Flush();
    session.SubtitleStream->discard = AVDISCARD_ALL;
    CloseDecoder(session.SubtitleCodec);
    session.SubtitleStreamIndex = -1;
    session.SubtitleStream = nullptr;
}

// Closing is done once, by the reader's end or by a forced close, whichever comes first.
void CloseStreams(PlaybackSession& session) {
    // Each close does nothing once its index is -1, so whichever caller comes second finds nothing
    // left to close.
    std::lock_guard lock(session.StreamsMutex);
    CloseAudioStream(session);
    CloseVideoStream(session);
    CloseSubtitleStream(session);
}

bool IsNamed(const AVInputFormat* format, const char* name) {
    return format && format->name && std::strcmp(format->name, name) == 0;
}

int ChooseStream(PlaybackSession& session, AVMediaType type) {
    // The picture shown is the one a conversion takes, not a thumbnail that comes first.
    if (type == AVMEDIA_TYPE_VIDEO)
        return MainPictureStream(session.Input);
    // -1 when the input has no stream of that type.
    const int index = av_find_best_stream(session.Input, type, -1, -1, nullptr, 0);
    return index >= 0 ? index : -1;
}

// Opens the input and its streams; false with OpenError set.
bool OpenInput(PlaybackSession& session) {
    TCustomPlayer& player = session.Player;
    AVDictionary* options = nullptr;
    // A frame size is passed only when the player has one; the frame rate of 25 is always passed.
    // Both are input options that a format may use.
    if (player.FrameWidth() > 0 && player.FrameHeight() > 0)
        av_dict_set(&options, "video_size",
                    Format("%dx%d", player.FrameWidth(), player.FrameHeight()).c_str(), 0);
    av_dict_set(&options, "framerate", "25", 0);
    // The interrupt callback is attached during opening, so an abort already breaks a slow open.
    const AVIOInterruptCB interrupt{&InterruptCallback, &session};
    AVFormatContext* input = nullptr;
    const int opened = OpenInputContext(&input, session.FileName, nullptr, &options, &interrupt);
    av_dict_free(&options);
    if (opened < 0) {
        session.OpenError = ErrorText(session.FileName, opened);
        return false;
    }
    // Stored before probing, so that RunReader closes the input even when probing fails.
    session.Input = input;
    if (avformat_find_stream_info(input, nullptr) < 0) {
        session.OpenError = Format("%s: could not find codec parameters", session.FileName.c_str());
        return false;
    }
    // Probing may have marked the end of the I/O; it is cleared so the reading loop does not take
    // it for the real end.
    if (input->pb)
        input->pb->eof_reached = 0;
    session.ImageSequence = IsNamed(input->iformat, "image2");
    session.CaptureDevice = IsNamed(input->iformat, "vfwcap") || IsNamed(input->iformat, "vfwcapture");
    if (input->start_time != AV_NOPTS_VALUE)
        session.StartTime = input->start_time;
    session.Duration = input->duration != AV_NOPTS_VALUE ? input->duration : -1;

    // Every stream starts discarded; OpenStream takes back only the ones it opens.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = AVDISCARD_ALL;
    const int audio = player.DisableAudio() ? -1 : ChooseStream(session, AVMEDIA_TYPE_AUDIO);
    const int video = player.DisableVideo() ? -1 : ChooseStream(session, AVMEDIA_TYPE_VIDEO);
    // Disabling video also disables subtitles.
    const int subtitle = player.DisableVideo() ? -1 : ChooseStream(session, AVMEDIA_TYPE_SUBTITLE);
    if (audio >= 0)
        OpenStream(session, audio);
    if (video >= 0)
        OpenStream(session, video);
    // Without a video stream, and with a display, the waveform is shown instead.
    if (session.VideoStreamIndex < 0 && !player.DisableDisplay())
        session.ShowAudio = 1;
    if (subtitle >= 0)
        OpenStream(session, subtitle);
    // Subtitles alone are not enough: at least one audio or video stream must have opened.
    if (session.AudioStreamIndex < 0 && session.VideoStreamIndex < 0) {
        session.OpenError = Format("%s: could not open codecs, no stream to play.", session.FileName.c_str());
        return false;
    }
    return true;
}

// Acts only when Paused has changed since the last pass. The demuxer's answer to a pause is kept
// for TogglePause, which treats AVERROR(ENOSYS) apart.
void ApplyPauseChange(PlaybackSession& session) {
    const bool paused = session.Paused;
    if (paused == session.LastPaused)
        return;
    session.LastPaused = paused;
    if (paused)
        session.PauseResultShared = av_read_pause(session.Input);
    else
        av_read_play(session.Input);
}

// The window keeps a relative seek from landing back where it started. Target 10,000,000 with
// relative +5,000,000 gives minimum 5,000,002 and no maximum; target 5,000,000 with relative
// -5,000,000 gives maximum 9,999,998 and no minimum. On failure it retries with av_seek_frame,
// then with the backward flag flipped.
int SeekInput(PlaybackSession& session) {
    const int64_t target = session.SeekTarget;
    const int64_t relative = session.SeekRelative;
    const int flags = session.SeekFlags;
    const int64_t minimum = relative > 0 ? target - relative + 2 : std::numeric_limits<int64_t>::min();
    const int64_t maximum = relative < 0 ? target - relative - 2 : std::numeric_limits<int64_t>::max();
    int result = avformat_seek_file(session.Input, -1, minimum, target, maximum, flags);
    if (result < 0)
        result = av_seek_frame(session.Input, -1, target, flags);
    if (result < 0)
        result = av_seek_frame(session.Input, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    return result;
}

// On failure the picture-queued event is set, so a waiting Seek does not wait for a picture that
// will never come. On success each open queue is emptied and restarted with a flush marker.
void CarryOutSeek(PlaybackSession& session, bool& endOfFile) {
    if (SeekInput(session) < 0) {
        Log(session, llError, Format("%s: error while seeking", session.FileName.c_str()));
        if (session.VideoStreamIndex >= 0)
            session.Player.PictureQueued().Set();
    } else {
        if (session.AudioStreamIndex >= 0) {
            session.AudioQueue.Flush();
            session.AudioQueue.PutFlushMarker();
        }
        if (session.SubtitleStreamIndex >= 0) {
            session.SubtitleQueue.Flush();
            // Queued subtitles from before the seek would hold back the ones after it.
            FreeSubtitles(session);
            session.SubtitleQueue.PutFlushMarker();
        }
        if (session.VideoStreamIndex >= 0)
            PutVideoFlushMarker(session);
    }
    // Whether the seek was asked for while paused, so that the video thread decodes the one
    // picture after it.
    session.PausedAtSeek = session.SeekPaused.load();
    session.ReadErrorReported = false;
    session.EndOfInput = false;
    // SeekRequest is cleared before SeekDone is set, so a Seek that returns can make a new request
    // at once. endOfFile is cleared because the seek may land before the end.
    session.SeekRequest = false;
    session.AfterSeek = true;
    session.Player.SeekDone().Set();
    endOfFile = false;
}

// Example: audio 400,000 bytes, video 3 packets, total 5 MB: the video queue is at or below 5
// packets, so reading goes on. Any total above 15 MiB stops reading, whatever the counts.
bool QueuesWantData(PlaybackSession& session) {
    const int64_t total =
        session.AudioQueue.ByteSize() + session.VideoQueue.ByteSize() + session.SubtitleQueue.ByteSize();
    if (total > kMaxQueuedBytes)
        return false;
    return (session.AudioStreamIndex >= 0 && session.AudioQueue.ByteSize() <= kMinAudioQueueBytes) ||
           (session.VideoStreamIndex >= 0 && session.VideoQueue.PacketCount() <= kMinFrames) ||
           (session.SubtitleStreamIndex >= 0 && session.SubtitleQueue.PacketCount() <= kMinFrames);
}

// Each pass puts another end-of-input marker into the video queue and wakes a waiting Seek.
// EndOfInput is set only once all three queues are empty.
void WaitAtEndOfInput(PlaybackSession& session) {
    if (session.VideoStreamIndex >= 0) {
        session.VideoQueue.PutEndOfInput(session.VideoStreamIndex);
        session.Player.PictureQueued().Set();
    }
    Sleep(kStep);
    if (session.AudioQueue.ByteSize() + session.VideoQueue.ByteSize() + session.SubtitleQueue.ByteSize() == 0)
        session.EndOfInput = true;
}

// Packets of streams that are not open are dropped. The packet is always unreferenced, so it is
// ready for the next read.
void QueuePacket(PlaybackSession& session, AVPacket* packet) {
    if (packet->stream_index == session.AudioStreamIndex)
        session.AudioQueue.Put(packet);
    else if (packet->stream_index == session.VideoStreamIndex)
        session.VideoQueue.Put(packet);
    else if (packet->stream_index == session.SubtitleStreamIndex)
        session.SubtitleQueue.Put(packet);
    av_packet_unref(packet);
}

// Handles a failed read; false when the input's I/O layer failed and reading must stop.
bool HandleReadError(PlaybackSession& session, int code, bool& endOfFile) {
    if (session.VideoStreamIndex >= 0)
        session.Player.PictureQueued().Set();
    // Reported once per seek, since CarryOutSeek clears the flag. Image sequences are never
    // reported.
    if (!session.ImageSequence && !session.ReadErrorReported) {
        session.ReadErrorReported = true;
        if (code == AVERROR_EOF)
            Log(session, llInfo, Format("reach end of file: %s", session.FileName.c_str()));
        else
            Log(session, llError, Format("error #%d while reading file: %s", code, session.FileName.c_str()));
    }
    if (code == AVERROR_EOF)
        endOfFile = true;
    // An I/O error stops reading. Other errors wait 100 ms and try again; an EOF switches the loop
    // to its end-of-input path.
    if (session.Input->pb && session.Input->pb->error)
        return false;
    Sleep(std::chrono::milliseconds(100));
    return true;
}

void ReadLoop(PlaybackSession& session) {
    PacketPtr packet = MakePacket();
    bool endOfFile = false;
    while (!session.AbortRequest) {
        // Each pass applies a pause change first, then a seek, then the queue limits, then the end
        // of input, and only then reads.
        ApplyPauseChange(session);
        if (session.SeekRequest)
            CarryOutSeek(session, endOfFile);
        if (!QueuesWantData(session)) {
            Sleep(kStep);
            continue;
        }
        if (endOfFile || (session.Input->pb && avio_feof(session.Input->pb))) {
            WaitAtEndOfInput(session);
            continue;
        }
        // Lets WaitForReader tell a reader stuck inside a read from one that is merely slow.
        session.ReadingInProgress = true;
        const int result = av_read_frame(session.Input, packet.get());
        session.ReadingInProgress = false;
        if (session.AbortRequest) {
            av_packet_unref(packet.get());
            break;
        }
        if (result == AVERROR(EAGAIN)) {
            Sleep(kStep);
        } else if (result < 0) {
            if (!HandleReadError(session, result, endOfFile))
                break;
        } else {
            QueuePacket(session, packet.get());
        }
    }
    // After reading stops on its own, the thread keeps the input open until the session is closed.
    while (!session.AbortRequest)
        Sleep(std::chrono::milliseconds(100));
}

void RunReader(const std::shared_ptr<PlaybackSession>& session) {
    if (OpenInput(*session)) {
        // OpenState 1 releases OpenSession, which then starts the refresh thread.
        session->OpenState = 1;
        ReadLoop(*session);
    } else {
        session->OpenState = -1;
    }
    CloseStreams(*session);
    {
        // A player that has stopped waiting (Detached) is left alone, since it may be gone.
        std::lock_guard lock(session->DetachMutex);
        if (!session->Detached)
            session->Player.DetachProbe(session->Input);
    }
    if (session->Input)
        avformat_close_input(&session->Input);
    // -2 tells OpenSession that the streams and the input are closed, so it may join.
    if (session->OpenState == -1)
        session->OpenState = -2;
    session->ReaderFinished.Set();
}

// Waits for the reading thread like a waiting Close does: a reader that hangs inside a read is
// left behind after about a second (two at most); it ends on its own and frees what it opened.
void WaitForReader(PlaybackSession& session) {
    // Each attempt waits 100 ms. A reader inside a read is detached after more than 10 attempts
    // (about 1 s); any other reader after more than 20 (about 2 s).
    for (int attempt = 1;; ++attempt) {
        if (session.ReaderFinished.WaitFor(std::chrono::milliseconds(100))) {
            session.ReadThread.join();
            return;
        }
        if ((attempt > 10 && session.ReadingInProgress) || attempt > 20) {
            Log(session, llWarning,
                Format("%s: the reader does not return; closing without it", session.FileName.c_str()));
            session.ReadThread.detach();
            return;
        }
    }
}

} // namespace

// A reader still running is detached, since destroying a joinable std::thread would end the
// program.
PlaybackSession::~PlaybackSession() {
    FreeSubtitles(*this);
    if (ReadThread.joinable())
        ReadThread.detach();
}

std::shared_ptr<PlaybackSession> OpenSession(TCustomPlayer& player, const std::string& fileName,
                                             std::string& error) {
    auto session = std::make_shared<PlaybackSession>(player, fileName);
    try {
        // The thread holds its own copy of the shared pointer, so the session lives until
        // RunReader returns, even after a detach.
        session->ReadThread = std::thread([session] { RunReader(session); });
    } catch (const std::system_error&) {
        error = "SDL_CreateThread() failed.";
        return nullptr;
    }
    // Polls every 10 ms until the reader has opened the input or failed.
    while (session->OpenState == 0)
        Sleep(kStep);
    if (session->OpenState > 0) {
        // The refresh thread gets a plain pointer; CloseSession joins it while the caller still
        // holds the session.
        session->RefreshThread = std::thread([s = session.get()] { RunRefreshThread(*s); });
        return session;
    }
    // On failure, waits until the reader has closed everything (-2) before joining and copying its
    // error text.
    while (session->OpenState == -1)
        Sleep(kStep);
    session->ReadThread.join();
    error = session->OpenError;
    return nullptr;
}

void CloseSession(const std::shared_ptr<PlaybackSession>& session) {
    // The abort flag and the queue aborts come first, so the reader, decoders and callback stop
    // waiting; the streams are then closed here if the reader did not get to it.
    session->AbortRequest = true;
    session->AudioQueue.Abort();
    session->VideoQueue.Abort();
    session->SubtitleQueue.Abort();
    if (session->ReadThread.joinable())
        WaitForReader(*session);
    CloseStreams(*session);
    {
        std::lock_guard lock(session->DetachMutex);
        // From here on the reader does not call into the player, even if it finishes later.
        session->Detached = true;
        session->Player.DetachProbe(session->Input);
    }
    if (session->RefreshThread.joinable())
        session->RefreshThread.join();
    // The pictures are freed under PictureMutex, after the refresh thread has been joined.
    std::lock_guard lock(session->PictureMutex);
    for (PictureSlot& slot : session->Pictures) {
        slot.Picture.reset();
        slot.Allocated = false;
    }
}

void RequestSeek(PlaybackSession& session, int64_t target, int64_t relative, int flags, bool wait) {
    // A request made while another is pending is ignored.
    if (session.SeekRequest)
        return;
    session.SeekPaused = session.Paused.load();
    session.SeekTarget = target;
    session.SeekRelative = relative;
    // Only the low four bits of the flags are passed to the seek.
    session.SeekFlags = flags & 0x0F;
    session.Player.SeekDone().Reset();
    // All the seek fields are written before SeekRequest, which the reader reads first.
    session.SeekRequest = true;
    if (!wait)
        return;
    // A waiting seek returns once the reader has done the seek and, with video, once the next
    // picture is queued and (within 500 ms) shown.
    session.Player.SeekDone().Wait();
    if (session.HasVideo) {
        session.Player.PictureQueued().Wait();
        WaitUntilShown(session);
    }
}

void TogglePause(PlaybackSession& session) {
    ManualResetEvent& seekDone = session.Player.SeekDone();
    // Waits up to 250 ms for a pending seek, then sets SeekDone anyway, so its waiters are not
    // left stuck.
    if (!seekDone.WaitFor(std::chrono::milliseconds(250)))
        seekDone.Set();
    if (session.Paused) {
        // Example: FrameTimer 100, PausedAt 50, now 53, drift 0: FrameTimer becomes 103. With
        // drift -40 and VideoTime 12, it becomes 100 + 53 - 40 - 12 = 101.
        const double now = Now(session);
        // Before the first picture is shown the video clock is not set yet: the pictures' timer only
        // moves on by the time spent paused.
        if (session.VideoDrift == 0)
            session.FrameTimer = session.FrameTimer + now - session.PausedAt;
        else
            session.FrameTimer = session.FrameTimer + now + session.VideoDrift - session.VideoTime;
        // Unless the demuxer answered AVERROR(ENOSYS) to the pause, the video time moves on to the
        // present.
        if (session.PauseResultShared != AVERROR(ENOSYS))
            session.VideoTime = session.VideoDrift + now;
        session.VideoDrift = session.VideoTime - now;
        session.Paused = false;
        return;
    }
    if (session.HasVideo) {
        ManualResetEvent& queued = session.Player.PictureQueued();
        // Before pausing, waits up to 250 ms for a queued picture, then sets the event so its
        // waiters go on.
        if (!queued.WaitFor(std::chrono::milliseconds(250)))
            queued.Set();
    }
    session.PausedAt = Now(session);
    session.Paused = true;
}

} // namespace tarnel
