/*
 * Decodes the file's best video stream into packed RGB24 pictures, each with its time in seconds,
 * so tests can sample colours. Mean averages a rectangle of a picture. Each packet of that stream
 * is sent to the decoder and every ready frame is drained right away. A final null packet flushes
 * the frames the decoder still holds. asPlayersDo replaces swscale's default YUV matrix with the
 * choice players commonly make by tag and height.
 */
#include "PictureDecode.h"

#include "base/LibHandles.h"
#include "base/UnicodeProtocol.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tarnel::test {

// The rectangle is clipped to the picture. For example, x 630 and w 20 on a 640-wide picture
// averages 10 columns. count grows once per pixel, and an area entirely outside the picture gives
// zeros.
std::vector<double> DecodedPicture::Mean(int x, int y, int w, int h) const {
    std::vector<double> sums(3, 0.0);
    int count = 0;
    for (int row = y; row < y + h && row < height; ++row)
        for (int col = x; col < x + w && col < width; ++col, ++count)
            for (int c = 0; c < 3; ++c)
                sums[c] += rgb[(static_cast<size_t>(row) * width + col) * 3 + c];
    for (double& sum : sums)
        sum = count ? sum / count : 0;
    return sums;
}

std::vector<DecodedPicture> DecodePictures(const std::string& path, bool asPlayersDo) {
    std::vector<DecodedPicture> pictures;
    AVFormatContext* raw = nullptr;
    if (OpenInputContext(&raw, path, nullptr, nullptr) < 0)
        return pictures;
    InputContextPtr input(raw);
    // A failed probe is ignored, and decoding is still attempted.
    avformat_find_stream_info(raw, nullptr);
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return pictures;
    const AVStream* stream = raw->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return pictures;
    FramePtr frame = MakeFrame();
    PacketPtr packet = MakePacket();
    SwsContextPtr scaler;
    const auto receive = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            DecodedPicture picture;
            const int64_t pts = frame->best_effort_timestamp;
            // The best-effort timestamp is converted to seconds with the stream's time base, and a
            // missing timestamp gives 0.
            picture.time = pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(stream->time_base);
            picture.width = frame->width;
            picture.height = frame->height;
            picture.rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
            // The cached context is reused while the frame's size and format stay the same;
            // otherwise it is freed and replaced. release and reset pass ownership in and take it
            // back. Source and target sizes are equal, so only the pixel format changes.
            scaler.reset(sws_getCachedContext(
                scaler.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
            if (asPlayersDo) {
                const AVColorSpace given = frame->colorspace;
                // BT.709 is used when the frame is tagged with it, or when it is untagged and at
                // least 720 lines high. For example, an untagged 1280x720 frame gets BT.709 and an
                // untagged 640x480 frame gets BT.601, as does any other tag such as BT.2020.
                const bool hd =
                    given == AVCOL_SPC_BT709 || (given == AVCOL_SPC_UNSPECIFIED && frame->height >= 720);
                // The source is full range only when tagged JPEG, and the output is full range.
                // Brightness is 0, while contrast and saturation are 1 << 16, which is 1.0 in
                // 16.16 fixed point.
                sws_setColorspaceDetails(scaler.get(),
                                         sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601),
                                         frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            }
            uint8_t* planes[1] = {picture.rgb.data()};
            // Rows are packed with no padding, matching Mean's indexing of row * width + col.
            const int strides[1] = {frame->width * 3};
            sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
            pictures.push_back(std::move(picture));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(raw, packet.get()) >= 0) {
        // Packets of other streams, and packets the decoder refuses, are skipped.
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            receive();
        av_packet_unref(packet.get());
    }
    // A null packet puts the decoder into draining, so the last receive collects the frames it
    // held back.
    avcodec_send_packet(codec.get(), nullptr);
    receive();
    return pictures;
}

} // namespace tarnel::test
