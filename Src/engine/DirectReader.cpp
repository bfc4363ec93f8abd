/*
 * Reads one packet per call on the run's thread. The side chooses the input, the read runs while
 * the input watch is armed, and the result becomes an item for the run. An EAGAIN answer marks the
 * input in the run's NoPacket table, and any good read clears every mark. A good packet gets its
 * timestamps corrected and is moved into a new packet, which leaves packet_ empty for the next
 * read.
 */
#include "engine/DirectReader.h"

#include "base/FFmpegException.h"
#include "base/InputWatch.h"
#include "engine/FFmpeg.h"

#include <chrono>
#include <thread>
#include <utility>

namespace tarnel {

TDirectReader::TDirectReader(TReadingSide side, TTranscodeRun& run)
    : side_(std::move(side))
    , run_(run)
    , packet_(MakePacket()) {
    if (!packet_)
        throw FFmpegException("Not enough memory");
}

TReadItem TDirectReader::Next() {
    TReadItem item;
    const int fileIndex = side_.ChooseInput();
    if (fileIndex < 0)
        return WaitForInputs();
    if (side_.OutputFull())
        return item;

    AVFormatContext* input = side_.Inputs[fileIndex]->Context.get();
    side_.Watch.Arm();
    const int ret = av_read_frame(input, packet_.get());
    side_.Watch.Disarm();
    // Sticky: once an input has waited past the time-out, its later failed reads count as stalls
    // too.
    stalled_[fileIndex] = stalled_[fileIndex] || InputGaveNoAnswer(input, ret, side_.Watch);
    item.FileIndex = fileIndex;
    if (ret == AVERROR(EAGAIN)) {
        run_.NoPacket[fileIndex] = true;
        ++run_.NoPacketCount;
        item.Kind = TReadItem::TKind::Idle;
    } else if (ret < 0 && stalled_[fileIndex] && !side_.StopRequested()) {
        item.Kind = TReadItem::TKind::Failure;
        item.Text = side_.Watch.TimeoutText(side_.Inputs[fileIndex]->FileName);
    } else if (ret < 0) {
        item.Kind = TReadItem::TKind::End;
    } else {
        run_.NoPacket.fill(false);
        run_.NoPacketCount = 0;
        item = TakePacket(fileIndex);
        // Needed when TakePacket returned early (no stream taken, or past the recording time) and
        // the packet still holds data.
        av_packet_unref(packet_.get());
    }
    return item;
}

TReadItem TDirectReader::WaitForInputs() {
    TReadItem item;
    // No input is waiting on EAGAIN, or the run is joined, so there is nothing to wait for.
    if (side_.Joined || run_.NoPacketCount == 0)
        return item;
    run_.NoPacket.fill(false);
    run_.NoPacketCount = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    item.Kind = TReadItem::TKind::Idle;
    return item;
}

TReadItem TDirectReader::TakePacket(int fileIndex) {
    TReadItem item;
    item.Kind = TReadItem::TKind::Idle;
    item.FileIndex = fileIndex;
    AVPacket* packet = packet_.get();
    item.InputIndex = TakenStream(side_, run_, fileIndex, packet);
    if (item.InputIndex < 0)
        return item;
    const TInputStream& ist = run_.InputStreams[item.InputIndex];
    side_.AdjustTimestamps(fileIndex, ist, packet);
    side_.CorrectDiscontinuity(fileIndex, ist, packet);
    if (side_.BeyondRecordingTime(ist, packet)) {
        item.Kind = TReadItem::TKind::Past;
        return item;
    }
    item.Kind = TReadItem::TKind::Packet;
    item.Packet = MakePacket();
    if (!item.Packet)
        throw FFmpegException("Not enough memory");
    av_packet_move_ref(item.Packet.get(), packet);
    return item;
}

} // namespace tarnel
