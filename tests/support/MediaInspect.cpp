/*
 * Opens a media file, probes its streams and records each stream's codec parameters, colour tags,
 * language and flags. It also records the file's tags with lower-cased keys. It then reads every
 * packet to count packets per stream and find each stream's first and end times. If the file
 * cannot be opened or probed, the result keeps opened false and every other field at its default.
 * First and Count search the collected streams by type name.
 */
#include "MediaInspect.h"

#include "base/LibHandles.h"
#include "base/UnicodeProtocol.h"

#include <algorithm>
#include <cctype>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tarnel::test {

// Streams are searched in file order. The returned pointer is valid only while the MediaFacts and
// its streams vector stay unchanged.
const StreamFacts* MediaFacts::First(const std::string& type) const {
    for (const StreamFacts& stream : streams)
        if (stream.type == type)
            return &stream;
    return nullptr;
}

int MediaFacts::Count(const std::string& type) const {
    return static_cast<int>(std::count_if(streams.begin(), streams.end(),
                                          [&](const StreamFacts& stream) { return stream.type == type; }));
}

MediaFacts InspectMedia(const std::string& path) {
    MediaFacts facts;
    AVFormatContext* raw = nullptr;
    if (OpenInputContext(&raw, path, nullptr, nullptr) < 0)
        return facts;
    InputContextPtr context(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return facts;
    facts.opened = true;
    facts.format = raw->iformat->name;
    // The container duration is in microseconds, so 12500000 becomes 12.5 seconds. An unknown
    // duration gives -1.
    facts.duration = raw->duration == AV_NOPTS_VALUE ? -1 : raw->duration / 1e6;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVCodecParameters* p = raw->streams[i]->codecpar;
        StreamFacts stream;
        const char* type = av_get_media_type_string(p->codec_type);
        stream.type = type ? type : "unknown";
        stream.codec = avcodec_get_name(p->codec_id);
        stream.width = p->width;
        stream.profile = p->profile;
        stream.level = p->level;
        stream.height = p->height;
        stream.sampleRate = p->sample_rate;
        stream.channels = p->ch_layout.nb_channels;
        stream.sampleAspectNum = p->sample_aspect_ratio.num;
        stream.sampleAspectDen = p->sample_aspect_ratio.den;
        // A negative format means the pixel format is unknown, and pixelFormat then stays empty.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->format >= 0)
            stream.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream.primaries = av_color_primaries_name(p->color_primaries);
            stream.transfer = av_color_transfer_name(p->color_trc);
            stream.matrix = av_color_space_name(p->color_space);
            stream.range = av_color_range_name(p->color_range);
            const AVRational rate = raw->streams[i]->avg_frame_rate;
            // A rate of 30000/1001 gives about 29.97. A zero or negative part leaves the rate at
            // 0.
            stream.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        }
        if (const AVDictionaryEntry* language =
                av_dict_get(raw->streams[i]->metadata, "language", nullptr, 0))
            stream.language = language->value;
        stream.attachedPicture = (raw->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        stream.displayMatrix =
            av_stream_get_side_data(raw->streams[i], AV_PKT_DATA_DISPLAYMATRIX, nullptr) != nullptr;
        facts.streams.push_back(stream);
    }
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every tag, and passing the previous entry
    // moves to the next one. Because keys are lower-cased, a later tag that differs only in case
    // overwrites an earlier one.
    for (const AVDictionaryEntry* tag = nullptr;
         (tag = av_dict_get(raw->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr;) {
        std::string key = tag->key;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        facts.tags[key] = tag->value;
    }
    facts.chapters = static_cast<int>(raw->nb_chapters);
    PacketPtr packet = MakePacket();
    while (av_read_frame(raw, packet.get()) >= 0) {
        const int index = packet->stream_index;
        // Packets whose index has no entry in facts.streams are skipped.
        if (index >= 0 && index < static_cast<int>(facts.streams.size())) {
            StreamFacts& stream = facts.streams[index];
            const double timeBase = av_q2d(raw->streams[index]->time_base);
            stream.packets += 1;
            if (packet->pts != AV_NOPTS_VALUE) {
                // The start time is taken only from a stream's very first packet. If that packet
                // has no timestamp, packets is already above 1 by the time a timed packet arrives,
                // so firstTime stays -1.
                if (stream.firstTime < 0 && stream.packets == 1)
                    stream.firstTime = packet->pts * timeBase;
                // With a time base of 1/90000, pts 180000 and duration 3000 give about 2.033
                // seconds. The maximum is kept because presentation times need not rise in reading
                // order.
                stream.endTime = std::max(stream.endTime, (packet->pts + packet->duration) * timeBase);
            }
        }
        av_packet_unref(packet.get());
    }
    return facts;
}

} // namespace tarnel::test
