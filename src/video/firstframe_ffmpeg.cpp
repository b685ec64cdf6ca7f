#include "video/container/hxvs.h"
#include "video/ffmpeg.h"
#include "video/mappedfile.h"

#include <QFile>

#include <memory>
#include <new>

namespace video
{

namespace
{

struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct InputDeleter {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

CodecPtr openDecoder(AVCodecID id, const AVCodecParameters *par)
{
    const AVCodec *codec = avcodec_find_decoder(id);
    if (!codec)
        return {};
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (par && avcodec_parameters_to_context(ctx.get(), par) < 0)
        return {};
    // The gallery decodes many files side by side: one thread each, and only key frames.
    ctx->thread_count = 1;
    ctx->skip_frame = AVDISCARD_NONKEY;
    ctx->max_pixels = kMaxDecodedPixels;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return {};
    return ctx;
}

// The camera files' decoders stay open per thread: opening one costs more than a small key
// frame takes to decode.
AVCodecContext *warmDecoder(AVCodecID id)
{
    thread_local CodecPtr h264;
    thread_local CodecPtr hevc;
    CodecPtr &slot = id == AV_CODEC_ID_HEVC ? hevc : h264;
    if (!slot)
        slot = openDecoder(id, nullptr);
    else
        avcodec_flush_buffers(slot.get());
    return slot.get();
}

QImage toImage(const AVFrame *f, const QSize &bound)
{
    if (f->width <= 0 || f->height <= 0)
        return {};
    QSize size(f->width, f->height);
    // Non-square pixels are shown at their display shape.
    if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0)
        size.setWidth(
            int(qint64(size.width()) * f->sample_aspect_ratio.num / f->sample_aspect_ratio.den));
    if (bound.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        size = size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    SwsContext *sws =
        sws_getContext(f->width, f->height, AVPixelFormat(f->format), size.width(), size.height(),
                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    QImage image(size, QImage::Format_RGB32);
    std::uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    sws_freeContext(sws);
    return rows > 0 ? image : QImage();
}

// Sends one packet and takes a frame if the decoder has one.
bool decodeInto(AVCodecContext *ctx, const AVPacket *pkt, AVFrame *frame)
{
    if (avcodec_send_packet(ctx, pkt) < 0 && pkt)
        return false;
    return avcodec_receive_frame(ctx, frame) == 0;
}

QImage cameraFileFrame(MappedFile &in, const QSize &bound)
{
    const std::span<const std::uint8_t> bytes = in.bytes();
    // Only the first pictures are walked: a file of any length costs the same.
    hxvs::Cursor c(bytes);
    AVCodecContext *ctx =
        warmDecoder(c.codec() == hxvs::Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!ctx)
        return {};
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::vector<std::uint8_t> au;
    int fed = 0;
    bool got = false;
    // The first picture is a key frame; a decoder with delay may want a few more.
    hxvs::walkPictures(
        c, bytes,
        [&](const hxvs::PictureSpan &p) {
            au.clear();
            hxvs::eachVideoBlock(bytes, p, [&](const hxvs::Block &b) {
                const auto d = bytes.subspan(b.dataOffset, b.dataSize);
                au.insert(au.end(), d.begin(), d.end());
            });
            if (av_new_packet(pkt.get(), int(au.size())) < 0)
                return false;
            std::copy(au.begin(), au.end(), pkt->data);
            pkt->flags = p.key ? AV_PKT_FLAG_KEY : 0;
            got = decodeInto(ctx, pkt.get(), frame.get());
            av_packet_unref(pkt.get());
            return !got && ++fed < 8;
        },
        [](const hxvs::Block &) { return true; },
        // A picture left out as too large may span the file: its pages are not kept.
        [&](const hxvs::Block &b) { in.release(b.offset); });
    if (got)
        return toImage(frame.get(), bound);
    if (fed > 0 && decodeInto(ctx, nullptr, frame.get()))
        return toImage(frame.get(), bound);
    return {};
}

QImage containerFrame(const QString &path, const QSize &bound)
{
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, platformPath(path).c_str(), nullptr, nullptr) < 0)
        return {};
    std::unique_ptr<AVFormatContext, InputDeleter> fc(raw);
    const int stream = av_find_best_stream(fc.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        // Some files name no stream in their header; let FFmpeg look into the packets.
        if (avformat_find_stream_info(fc.get(), nullptr) < 0)
            return {};
    }
    const int video = stream >= 0
                          ? stream
                          : av_find_best_stream(fc.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return {};
    const AVCodecParameters *par = fc->streams[video]->codecpar;
    CodecPtr ctx = openDecoder(par->codec_id, par);
    if (!ctx)
        return {};
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        fc->streams[i]->discard = int(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    for (int packets = 0; packets < 300 && av_read_frame(fc.get(), pkt.get()) >= 0; ++packets) {
        const bool got =
            pkt->stream_index == video && decodeInto(ctx.get(), pkt.get(), frame.get());
        av_packet_unref(pkt.get());
        if (got)
            return toImage(frame.get(), bound);
    }
    if (decodeInto(ctx.get(), nullptr, frame.get()))
        return toImage(frame.get(), bound);
    return {};
}

} // namespace

QImage ffmpeg::firstFrame(const QString &path, const QSize &bound)
{
    quietLog();
    // The gallery and the activity call this in worker threads: a file that wants more memory
    // than there is has no first frame, and the program goes on.
    try {
        {
            MappedFile in(path);
            if (!in.ok())
                return {};
            if (hxvs::looksLikeContainer(in.bytes()))
                return cameraFileFrame(in, bound);
        }
        // A raw H.264 stream, .avi or .mp4: FFmpeg's own readers.
        return containerFrame(path, bound);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

} // namespace video
