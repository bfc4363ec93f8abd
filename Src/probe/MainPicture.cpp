/*
 * Picks the main picture among a file's video streams in one pass. It remembers the first video
 * stream, the first attached picture with a size, and the best other stream with a size. It
 * answers with the best, else that cover, else the first video stream, else -1.
 */
#include "probe/MainPicture.h"

#include <cstdint>

namespace tarnel {

namespace {

bool IsCover(const AVStream* stream) {
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

bool HasSize(const AVStream* stream) {
    return stream->codecpar->width > 0 && stream->codecpar->height > 0;
}

int64_t Area(const AVStream* stream) {
    return int64_t{stream->codecpar->width} * stream->codecpar->height;
}

bool IsDefault(const AVStream* stream) {
    return (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
}

// Whether `candidate` is a better main picture than `best` (both moving pictures with a size).
bool Beats(const AVStream* candidate, const AVStream* best) {
    // Areas are 64-bit so large sizes cannot overflow int. On equal areas only a default stream
    // displaces a non-default one; otherwise the earlier stream stays.
    if (Area(candidate) != Area(best))
        return Area(candidate) > Area(best);
    return IsDefault(candidate) && !IsDefault(best);
}

} // namespace

int MainPictureStream(const AVFormatContext* input) {
    int best = -1, cover = -1, first = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        const int index = static_cast<int>(i);
        if (first < 0)
            first = index;
        if (!HasSize(stream))
            continue;
        if (IsCover(stream)) {
            if (cover < 0)
                cover = index;
        } else if (best < 0 || Beats(stream, input->streams[best])) {
            best = index;
        }
    }
    return best >= 0 ? best : cover >= 0 ? cover : first;
}

} // namespace tarnel
