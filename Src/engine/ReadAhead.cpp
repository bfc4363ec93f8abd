// The read-ahead does on its own thread what the direct reader and the run do up to the decoders: it
// reads, corrects timestamps, checks the recording time, decodes, turns pictures upright and runs the
// frame hook, keeping each stream's clock (Pts, NextPts) as the sequential run would. The run's thread
// takes the items in reading order and does the rest: it sets the clock that each picture or block of
// samples came with, and filters, scales, synchronises, encodes and writes. Where the reading order
// or the timestamps would depend on what the outputs have written (several inputs read side by side,
// timestamp discontinuities, -frames and -fs limits), the run reads directly, so that both give the
// same files (CanPipeline).
#include "engine/ReadAhead.h"

#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>
#include <chrono>
#include <utility>

namespace tarnel {

namespace {

size_t FrameBytes(const AVFrame* frame) {
    size_t bytes = 0;
    for (const AVBufferRef* buffer : frame->buf)
        if (buffer)
            bytes += buffer->size;
    for (int i = 0; i < frame->nb_extended_buf; ++i)
        bytes += frame->extended_buf[i]->size;
    return bytes;
}

} // namespace

TReadAhead::TReadAhead(TReadingSide side, TTranscodeRun& run)
    : side_(std::move(side))
    , run_(run)
    , frame_(MakeFrame()) {
    clocks_.resize(run.InputStreams.size());
    for (size_t i = 0; i < clocks_.size(); ++i)
        clocks_[i] = {run.InputStreams[i].Pts, run.InputStreams[i].NextPts,
                      run.InputStreams[i].PastRecordingTime};
    for (const TOutputStreamState& ost : run.OutputStreams)
        sources_.push_back(ost.SourceIndex);
}

TReadAhead::~TReadAhead() {
    Quit();
}

void TReadAhead::Start(int fileIndex) {
    thread_ = std::thread([this, fileIndex, subject = TLogThreadSubject::Current()] {
        const TLogThreadSubject naming(subject);
        Loop(fileIndex);
    });
}

void TReadAhead::Quit() {
    {
        std::lock_guard lock(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    queue_.clear();
}

TReadItem TReadAhead::Next() {
    if (std::exchange(continueAfterEnd_, false))
        ContinueWith(run_.CurrentFile);
    TReadItem item;
    // Packets that EAGAIN held back are waited for on the reading thread: NoPacket stays clear.
    if (side_.ChooseInput() < 0 || !Pop(item))
        return {};
    continueAfterEnd_ = side_.Joined && item.Kind == TReadItem::TKind::End;
    return item;
}

bool TReadAhead::Pop(TReadItem& item) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
    if (queue_.empty())
        return false;
    item = std::move(queue_.front());
    queue_.pop_front();
    bytes_ -= item.Bytes;
    lock.unlock();
    changed_.notify_all();
    return true;
}

void TReadAhead::ContinueWith(int fileIndex) {
    {
        std::lock_guard lock(lock_);
        nextFile_ = fileIndex;
    }
    changed_.notify_all();
}

bool TReadAhead::Push(TReadItem&& item) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this, &item] {
        return quit_ || queue_.empty() || (queue_.size() < kMaxItems && bytes_ + item.Bytes <= kMaxBytes);
    });
    if (quit_)
        return false;
    bytes_ += item.Bytes;
    queue_.push_back(std::move(item));
    lock.unlock();
    changed_.notify_all();
    return true;
}

int TReadAhead::WaitForNextFile() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return quit_ || nextFile_ >= 0; });
    if (quit_)
        return -1;
    const int file = std::exchange(nextFile_, -1);
    // The run's thread set the next file's offset and streams before it let reading go on.
    for (size_t i = 0; i < clocks_.size(); ++i) {
        const TInputStream& ist = run_.InputStreams[i];
        if (ist.FileIndex == file)
            clocks_[i] = {ist.Pts, ist.NextPts, ist.PastRecordingTime};
    }
    return file;
}

void TReadAhead::Loop(int fileIndex) {
    try {
        PacketPtr packet = MakePacket();
        while (fileIndex >= 0 && ReadFile(fileIndex, packet.get())) {
            if (!side_.Joined || fileIndex + 1 >= static_cast<int>(side_.Inputs.size()))
                break;
            fileIndex = WaitForNextFile();
        }
    } catch (...) {
        TReadItem item;
        item.Kind = TReadItem::TKind::Error;
        item.Error = std::current_exception();
        Push(std::move(item));
    }
    {
        std::lock_guard lock(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

bool TReadAhead::EveryStreamPast() const {
    return std::all_of(sources_.begin(), sources_.end(),
                       [this](int source) { return clocks_[source].PastRecordingTime; });
}

// Reads one file to its end; true when it ended (End was queued), false when reading stops here.
bool TReadAhead::ReadFile(int fileIndex, AVPacket* packet) {
    AVFormatContext* input = side_.Inputs[fileIndex]->Context.get();
    TInputWatch& watch = side_.Watch;
    bool stalled = false;
    for (;;) {
        {
            std::lock_guard lock(lock_);
            if (quit_)
                return false;
        }
        // The sequential loop stops choosing an input once all its streams are past the time.
        if (!side_.Joined && EveryStreamPast()) {
            Push(TReadItem{});
            return false;
        }
        watch.Arm();
        const int ret = av_read_frame(input, packet);
        watch.Disarm();
        stalled = stalled || InputGaveNoAnswer(input, ret, watch);
        if (ret == AVERROR(EAGAIN)) {
            if (!side_.Joined)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        TReadItem item;
        item.FileIndex = fileIndex;
        if (ret < 0 && stalled && !side_.StopRequested()) {
            item.Kind = TReadItem::TKind::Failure;
            item.Text = watch.TimeoutText(side_.Inputs[fileIndex]->FileName);
            Push(std::move(item));
            return false;
        }
        if (ret < 0) {
            item.Kind = TReadItem::TKind::End;
            return Push(std::move(item));
        }
        ReadPacket(fileIndex, packet);
        av_packet_unref(packet);
    }
}

// What the direct reader and the run do with a packet, up to the decoder.
void TReadAhead::ReadPacket(int fileIndex, AVPacket* packet) {
    const int inputIndex = TakenStream(side_, run_, fileIndex, packet);
    if (inputIndex < 0)
        return;
    TInputStream& ist = run_.InputStreams[inputIndex];
    side_.AdjustTimestamps(fileIndex, ist, packet);
    TReadItem item;
    item.FileIndex = fileIndex;
    item.InputIndex = inputIndex;
    if (side_.BeyondRecordingTime(ist, packet)) {
        clocks_[inputIndex].PastRecordingTime = true;
        item.Kind = TReadItem::TKind::Past;
    } else if (!ist.DecodingNeeded || ist.Codec->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        item.Kind = TReadItem::TKind::Packet;
        item.Packet = MakePacket();
        if (!item.Packet || av_packet_ref(item.Packet.get(), packet) < 0)
            throw FFmpegException("Not enough memory");
    } else {
        item.Kind = TReadItem::TKind::Decoded;
        DecodePacket(item, ist, packet);
    }
    Push(std::move(item));
}

// OutputPacket, Decode and ReceiveDecoded for a decoded sound or picture stream, up to the outputs.
void TReadAhead::DecodePacket(TReadItem& item, TInputStream& ist, const AVPacket* packet) {
    TClock& clock = clocks_[item.InputIndex];
    if (clock.NextPts == AV_NOPTS_VALUE)
        clock.NextPts = clock.Pts;
    if (packet->dts != AV_NOPTS_VALUE) {
        item.PacketDts = av_rescale_q(packet->dts, ist.Stream->time_base, kMicrosecondBase);
        clock.NextPts = clock.Pts = item.PacketDts;
    }
    if (avcodec_send_packet(ist.Codec, packet) < 0) {
        item.Result = -1;
        return;
    }
    AVFrame* frame = frame_.get();
    const bool video = ist.Codec->codec_type == AVMEDIA_TYPE_VIDEO;
    for (;;) {
        const int ret = avcodec_receive_frame(ist.Codec, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0) {
            item.Result = -1;
            return;
        }
        clock.Pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                        ? av_rescale_q(frame->best_effort_timestamp, ist.Stream->time_base, kMicrosecondBase)
                        : clock.NextPts;
        clock.NextPts = clock.Pts + DecodedDuration(ist, frame);
        TDecodedData data;
        data.Pts = clock.Pts;
        data.NextPts = clock.NextPts;
        if (video) {
            if (ist.Rotator && !TurnUpright(ist, frame)) {
                av_frame_unref(frame);
                item.Result = -1;
                return;
            }
            data.Quality = frame->quality;
            data.Counter = side_.PreProcessPicture(clock.Pts, frame);
        } else if (side_.Options.AudioVolume != 256) {
            ApplyVolume(frame, side_.Options.AudioVolume);
        }
        side_.EmulateRate(ist, clock.Pts);
        if (side_.Options.StartTime == 0 || clock.Pts >= side_.Options.StartTime) {
            data.Frame = MakeFrame();
            if (!data.Frame)
                throw FFmpegException("Not enough memory");
            av_frame_move_ref(data.Frame.get(), frame);
            item.Bytes += FrameBytes(data.Frame.get());
        }
        av_frame_unref(frame);
        item.Decoded.push_back(std::move(data));
    }
}

} // namespace tarnel
