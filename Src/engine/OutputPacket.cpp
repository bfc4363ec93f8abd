// One input packet on its way to the outputs: stream copy, or decoding and handing the decoded
// pictures, samples and subtitles to the output paths; and draining decoders and encoders.
#include "base/FFUtils.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"
#include "engine/FFmpeg.h"
#include "engine/PacketSource.h"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/time.h>
}

#include <chrono>
#include <thread>

namespace tarnel {

namespace {

// Rescales a time from the given base to microseconds.
int64_t ToMicroseconds(int64_t time, AVRational timeBase) {
    return av_rescale_q(time, timeBase, kMicrosecondBase);
}

// The time one packet of a stream that is not decoded covers, in µs (0 when unknown).
int64_t CopiedPacketDuration(const TInputStream& ist, const AVPacket* packet) {
    // Audio uses frame_size over sample_rate, so 1024 samples at 48000 Hz give 21333 µs. Otherwise
    // the packet's own duration is used, then for video one frame at avg_frame_rate, so 25/1 gives
    // 40000 µs.
    const AVCodecParameters* parameters = ist.Stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->frame_size > 0 &&
        parameters->sample_rate > 0)
        return int64_t{1000000} * parameters->frame_size / parameters->sample_rate;
    if (packet->duration > 0)
        return ToMicroseconds(packet->duration, ist.Stream->time_base);
    const AVRational rate = ist.Stream->avg_frame_rate;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0 && rate.den > 0)
        return av_rescale(1000000, rate.den, rate.num);
    return 0;
}

bool IsCover(const TInputStream& ist) {
    return (ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

} // namespace

// The time one decoded picture or block of samples covers, in µs.
int64_t DecodedDuration(const TInputStream& ist, const AVFrame* frame) {
    // Audio uses nb_samples over sample_rate, so 1152 at 44100 Hz gives 26122 µs. Video at 25/1
    // with repeat_pict 1 gives 1000000*3/50 = 60000 µs.
    if (ist.Codec->codec_type == AVMEDIA_TYPE_AUDIO)
        return frame->sample_rate > 0 ? int64_t{1000000} * frame->nb_samples / frame->sample_rate : 0;
    if (frame->pkt_duration > 0)
        return ToMicroseconds(frame->pkt_duration, ist.Stream->time_base);
    AVRational rate = ist.Codec->framerate.num > 0 ? ist.Codec->framerate : ist.Stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return av_rescale(1000000, int64_t{rate.den} * (2 + frame->repeat_pict), int64_t{rate.num} * 2);
}

// Replaces the decoded picture with its upright copy; false when the libraries fail.
bool TurnUpright(TInputStream& ist, AVFrame* frame) {
    // On failure the frame is left untouched.
    FramePtr turned = ist.Rotator->Turn(frame);
    if (!turned)
        return false;
    // The old buffers are released before the upright ones are moved in.
    av_frame_unref(frame);
    av_frame_move_ref(frame, turned.get());
    return true;
}

// Runs when the decoder drains. The held cover picture is delivered once more, timed to end where
// the file's other non-cover streams end, clipped to the recording end.
void TCustomFFmpeg::HoldCoverToEnd(TTranscodeRun& run, TInputStream& ist, int inputIndex) {
    if (!ist.HeldPicture || ist.CoverHeld)
        return;
    // Set before delivering, so DeliverDecoded does not clone the picture again and a second drain
    // does nothing.
    ist.CoverHeld = true;
    int64_t end = AV_NOPTS_VALUE;
    // AV_NOPTS_VALUE is the smallest int64, so max starts from it.
    for (const TInputStream& other : run.InputStreams)
        if (&other != &ist && other.FileIndex == ist.FileIndex && other.NextPts != AV_NOPTS_VALUE &&
            !IsCover(other))
            end = std::max(end, other.NextPts);
    if (Opt.RecordingTime != kUnlimitedTime)
        end = std::min(end, Opt.StartTime + Opt.RecordingTime);
    // The last picture starts one picture's time before the end.
    const int64_t last = end - DecodedDuration(ist, ist.HeldPicture.get());
    // If the other streams end at 10 s and the picture lasts 40 ms, it is placed at 9.96 s.
    // Nothing is sent when that is no later than the current Pts.
    if (end == AV_NOPTS_VALUE || last <= ist.Pts)
        return;
    ist.Pts = last;
    ist.HeldPicture->pts = ist.HeldPicture->best_effort_timestamp =
        av_rescale_q(last, kMicrosecondBase, ist.Stream->time_base);
    DeliverDecoded(run, ist, inputIndex, ist.HeldPicture.get());
}

// A start time of 0 lets every packet through.
bool TCustomFFmpeg::StartReached(const TInputStream& ist) const {
    return Opt.StartTime == 0 || ist.Pts >= Opt.StartTime;
}

// A picture or sound that starts at or after the end of the part to convert.
bool TCustomFFmpeg::PastRecordingEnd(const TInputStream& ist) const {
    // With a start of 5 s and a recording time of 10 s, anything from 15 s on is dropped.
    return Opt.RecordingTime != kUnlimitedTime && ist.Pts != AV_NOPTS_VALUE &&
           ist.Pts >= Opt.RecordingTime + Opt.StartTime;
}

// A picture shown before the start, or sound that ends before it: the seek went back to a key
// picture, and the trim starts at the time asked for (a 4 s part at 25 a second: 100 pictures).
bool TCustomFFmpeg::BeforeInputStart(const TInputStream& ist) const {
    // Applies only to inputs marked as seeked. A file index out of range returns false.
    if (ist.FileIndex < 0 || ist.FileIndex >= kMaxFiles || !InputSeeked[static_cast<size_t>(ist.FileIndex)])
        return false;
    return ist.Codec->codec_type == AVMEDIA_TYPE_VIDEO ? ist.Pts < 0 : ist.NextPts <= 0;
}

int TCustomFFmpeg::OutputPacket(TTranscodeRun& run, TInputStream& ist, int inputIndex,
                                const AVPacket* packet) {
    // A null packet means the input has ended, and then only the draining below is done.
    if (ist.NextPts == AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts;
    // A packet's dts resets both clocks, in µs.
    if (packet && packet->dts != AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts = ToMicroseconds(packet->dts, ist.Stream->time_base);

    if (packet) {
        // For streams that are not decoded, the clock advances by each packet's duration, since no
        // frames report times.
        if (!ist.DecodingNeeded) {
            ist.Pts = ist.NextPts;
            ist.NextPts += CopiedPacketDuration(ist, packet);
            EmulateRate(ist, ist.Pts);
        }
        // Packets before the start time are not copied. Each output stream fed by this input that
        // does not encode gets a copy.
        if (StartReached(ist)) {
            for (TOutputStreamState& ost : run.OutputStreams) {
                if (ost.SourceIndex == inputIndex && !ost.EncodingNeeded)
                    CopyPacket(run, ost, ist, packet);
            }
        }
    }
    if (!ist.DecodingNeeded)
        return 0;
    if (!packet) {
        DrainDecoder(run, ist, inputIndex);
        for (TOutputStreamState& ost : run.OutputStreams) {
            if (ost.SourceIndex == inputIndex)
                DrainEncoder(run, ost);
        }
        return 0;
    }
    return Decode(run, ist, inputIndex, packet);
}

// Returns -1 for types other than subtitle, video or audio, or when the decoder rejects the
// packet.
int TCustomFFmpeg::Decode(TTranscodeRun& run, TInputStream& ist, int inputIndex, const AVPacket* packet) {
    if (ist.Codec->codec_type == AVMEDIA_TYPE_SUBTITLE)
        return DecodeSubtitle(run, ist, inputIndex, packet);
    if (ist.Codec->codec_type != AVMEDIA_TYPE_VIDEO && ist.Codec->codec_type != AVMEDIA_TYPE_AUDIO)
        return -1;
    if (avcodec_send_packet(ist.Codec, packet) < 0)
        return -1;
    return ReceiveDecoded(run, ist, inputIndex);
}

// Runs once per stream. Subtitles are drained with an empty packet; otherwise the decoder is
// flushed, then the audio filters, then the cover picture, then the video graph.
void TCustomFFmpeg::DrainDecoder(TTranscodeRun& run, TInputStream& ist, int inputIndex) {
    if (ist.DecoderDrained)
        return;
    ist.DecoderDrained = true;
    if (ist.Codec->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        AVPacket* empty = av_packet_alloc();
        DecodeSubtitle(run, ist, inputIndex, empty);
        av_packet_free(&empty);
        return;
    }
    if (avcodec_send_packet(ist.Codec, nullptr) >= 0)
        ReceiveDecoded(run, ist, inputIndex);
    // Audio filters hand out what they still hold (a lookahead, a loudness window).
    for (TOutputStreamState& ost : run.OutputStreams)
        if (ost.SourceIndex == inputIndex && ost.AudioFilter.Graph.IsOpen())
            FilterAudio(run, ost, ist, nullptr);
    HoldCoverToEnd(run, ist, inputIndex);
    if (ist.VideoGraph.IsOpen())
        DeliverFilteredPictures(run, ist, inputIndex, nullptr);
}

int TCustomFFmpeg::ReceiveDecoded(TTranscodeRun& run, TInputStream& ist, int inputIndex) {
    AVFrame* frame = run.DecodedFrame.get();
    for (;;) {
        // EAGAIN means the decoder wants more input and EOF means it is fully drained, and both
        // return 0. Each frame is unreferenced before the next receive.
        const int ret = avcodec_receive_frame(ist.Codec, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return -1;
        // A frame without a timestamp continues from the previous frame's end.
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            ist.Pts = ToMicroseconds(frame->best_effort_timestamp, ist.Stream->time_base);
        else
            ist.Pts = ist.NextPts;
        ist.NextPts = ist.Pts + DecodedDuration(ist, frame);
        if (ist.Codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (ist.Rotator && !TurnUpright(ist, frame))
                return -1;
            ist.Quality = frame->quality;
            PreProcessPicture(ist.Pts, frame);
            PreviewPictureCounter = PictureCounter;
        } else if (Opt.AudioVolume != 256) {
            ApplyVolume(frame, Opt.AudioVolume);
        }
        EmulateRate(ist, ist.Pts);
        if (StartReached(ist))
            DeliverDecoded(run, ist, inputIndex, frame);
        av_frame_unref(frame);
    }
}

void TCustomFFmpeg::DeliverDecoded(TTranscodeRun& run, TInputStream& ist, int inputIndex, AVFrame* frame) {
    const bool video = ist.Codec->codec_type == AVMEDIA_TYPE_VIDEO;
    // The first cover picture is cloned and kept, and that call skips the start and end trims.
    // Later deliveries, including the held copy itself, are trimmed.
    if (video && IsCover(ist) && !ist.CoverHeld && frame != ist.HeldPicture.get())
        ist.HeldPicture.reset(av_frame_clone(frame));
    else if (BeforeInputStart(ist) || PastRecordingEnd(ist))
        return;
    if (video && ist.VideoGraph.IsOpen()) {
        DeliverFilteredPictures(run, ist, inputIndex, frame);
        return;
    }
    for (TOutputStreamState& ost : run.OutputStreams) {
        if (ost.SourceIndex != inputIndex || !ost.EncodingNeeded)
            continue;
        if (video)
            DoVideoOut(run, ost, ist, frame);
        else
            DoAudioOut(run, ost, ist, frame);
    }
}

// With rate emulation the input is not read faster than it plays.
void TCustomFFmpeg::EmulateRate(const TInputStream& ist, int64_t pts) {
    if (!Opt.RateEmulation)
        return;
    // Sleeps only when the stream is more than 1 ms ahead of the elapsed wall time, so 250000 µs
    // ahead gives a 250 ms sleep.
    const int64_t ahead = pts - (av_gettime_relative() - ist.StartWallClock);
    if (ahead > 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
}

int TCustomFFmpeg::DecodeSubtitle(TTranscodeRun& run, TInputStream& ist, int inputIndex,
                                  const AVPacket* packet) {
    AVSubtitle subtitle{};
    int gotSubtitle = 0;
    // The decoder takes a non-const packet; it does not change it.
    if (avcodec_decode_subtitle2(ist.Codec, &subtitle, &gotSubtitle, const_cast<AVPacket*>(packet)) < 0)
        return -1;
    if (!gotSubtitle)
        return 0;
    // The subtitle is freed after every output has had it. Its time comes from the packet's pts,
    // in µs.
    if (StartReached(ist)) {
        for (TOutputStreamState& ost : run.OutputStreams) {
            if (ost.SourceIndex == inputIndex && ost.EncodingNeeded)
                DoSubtitleOut(run, ost, ist, subtitle,
                              packet->pts == AV_NOPTS_VALUE
                                  ? AV_NOPTS_VALUE
                                  : ToMicroseconds(packet->pts, ist.Stream->time_base));
        }
    }
    avsubtitle_free(&subtitle);
    return 0;
}

void TCustomFFmpeg::CopyPacket(TTranscodeRun& run, TOutputStreamState& ost, TInputStream& ist,
                               const AVPacket* packet) {
    // Until the first packet has been copied, non-key packets are dropped unless
    // CopyInitialNonKeyframes is set.
    if (ost.FrameNumber == 0 && !(packet->flags & AV_PKT_FLAG_KEY) && !Opt.CopyInitialNonKeyframes)
        return;
    const AVMediaType type = ist.Stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
        Opt.AudioSize += packet->size;
    } else if (type == AVMEDIA_TYPE_VIDEO) {
        Opt.VideoSize += packet->size;
        ost.SyncOpts += 1;
    }
    AVPacket* output = run.EncodedPacket.get();
    if (av_packet_ref(output, packet) < 0)
        throw FFmpegException("av_mallocz fail");
    const AVRational from = ist.Stream->time_base;
    const AVRational to = ost.Stream->time_base;
    // The start time is subtracted so the output starts near 0: a 5 s start in a 1/1000 time base
    // removes 5000.
    const int64_t start = av_rescale_q(Opt.StartTime, kMicrosecondBase, to);
    output->pts =
        packet->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(packet->pts, from, to) - start;
    // A packet without a dts is timed from the input stream's clock.
    output->dts = (packet->dts == AV_NOPTS_VALUE ? av_rescale_q(ist.Pts, kMicrosecondBase, to)
                                                 : av_rescale_q(packet->dts, from, to)) -
                  start;
    output->duration = av_rescale_q(packet->duration, from, to);
    output->pos = -1;
    WritePacket(ost, output);
    av_packet_unref(output);
    ost.FrameNumber += 1;
}

void TCustomFFmpeg::DrainEncoder(TTranscodeRun& run, TOutputStreamState& ost) {
    // Runs once per output stream. Audio first sends what is left in the FIFO, then a null frame
    // flushes the encoder.
    if (!ost.EncodingNeeded || ost.EncoderDrained)
        return;
    ost.EncoderDrained = true;
    switch (ost.Codec->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        FlushAudioFifo(run, ost);
        EncodeAndWrite(run, ost, nullptr);
        break;
    case AVMEDIA_TYPE_VIDEO:
        EncodeAndWrite(run, ost, nullptr);
        break;
    default:
        break;
    }
}

// Quality and PSNR errors of an encoded picture come with the packet.
static void ReadQualityStats(TOutputStreamState& ost, const AVPacket* packet) {
    // The side data holds a little-endian 32-bit lambda, the picture type in byte 4, an error
    // count in byte 5, and up to 4 errors of 64 bits each from byte 8, read only as far as size
    // allows.
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (!stats || size < 5)
        return;
    const int32_t lambda = static_cast<int32_t>(AV_RL32(stats));
    if (lambda >= 0) // encoders without a quantizer of their own report none
        ost.Quality = static_cast<float>(lambda) / FF_QP2LAMBDA;
    ost.PictureType = stats[4];
    const int errorCount = size >= 6 ? stats[5] : 0;
    for (int i = 0; i < errorCount && i < 4 && 8 + 8 * (i + 1) <= static_cast<int>(size); ++i)
        ost.PsnrError[i] = static_cast<int64_t>(AV_RL64(stats + 8 + 8 * static_cast<ptrdiff_t>(i)));
}

void TCustomFFmpeg::EncodeAndWrite(TTranscodeRun& run, TOutputStreamState& ost, AVFrame* frame) {
    AVCodecContext* codec = ost.Codec;
    const bool video = codec->codec_type == AVMEDIA_TYPE_VIDEO;
    const char* failure = video ? "Video encoding failed" : "Audio encoding failed";
    int ret = avcodec_send_frame(codec, frame);
    // A null frame starts the flush. EOF from that call means the encoder was already flushed and
    // is not an error.
    if (ret < 0 && !(ret == AVERROR_EOF && !frame))
        throw FFmpegException(failure);
    AVPacket* packet = run.EncodedPacket.get();
    while ((ret = avcodec_receive_packet(codec, packet)) >= 0) {
        ReadQualityStats(ost, packet);
        if (video) {
            Opt.VideoSize += packet->size;
            if (ost.LogFile && codec->stats_out)
                std::fputs(codec->stats_out, ost.LogFile.get());
        } else {
            Opt.AudioSize += packet->size;
        }
        // The size is kept because the packet is unreferenced before the picture stats are
        // written.
        const int frameSize = packet->size;
        // Packet times move from the codec's time base to the stream's before writing.
        av_packet_rescale_ts(packet, codec->time_base, ost.Stream->time_base);
        WritePacket(ost, packet);
        av_packet_unref(packet);
        if (video)
            WriteVideoStats(ost, frameSize);
    }
    // The loop ends without error only when the encoder wants more input or has finished.
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        throw FFmpegException(failure);
}

} // namespace tarnel
