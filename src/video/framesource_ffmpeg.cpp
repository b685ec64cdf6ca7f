#include "framesource.h"

#include "video/avapi.h"
#include "video/container/hxvs.h"
#include "video/mappedfile.h"

#include <QFile>

#include <deque>
#include <vector>

namespace video
{

struct FrameSource::Impl {
    // Camera file: its bytes and pictures. Other files: FFmpeg's reader.
    std::unique_ptr<MappedFile> file;
    hxvs::Codec codec = hxvs::Codec::H264;
    std::vector<hxvs::PictureSpan> pictures;
    std::vector<std::int64_t> times; // of the pictures, from the mended clock
    std::size_t nextPicture = 0;
    std::vector<std::uint8_t> au; // the picture being fed

    AVFormatContext *fc = nullptr;
    int stream = -1;
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *sws = nullptr;
    bool drained = false;
    qint64 durationMs = 0;
    AVRational timeBase{1, 1000};

    ~Impl()
    {
        if (!av::api())
            return; // without the libraries nothing was made
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        avformat_close_input(&fc);
    }

    bool openDecoder(AVCodecID id, const AVCodecParameters *par)
    {
        const AVCodec *codec = avcodec_find_decoder(id);
        if (!codec)
            return false;
        ctx = avcodec_alloc_context3(codec);
        if (par && avcodec_parameters_to_context(ctx, par) < 0)
            return false;
        ctx->thread_count = 0; // one video plays at a time: use the cores
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
        return avcodec_open2(ctx, codec, nullptr) >= 0;
    }

    // Feeds the decoder its next packet; false when there is none left.
    bool feed()
    {
        if (file) {
            if (nextPicture >= pictures.size())
                return false;
            const hxvs::PictureSpan &p = pictures[nextPicture++];
            const std::span<const std::uint8_t> bytes = file->bytes();
            au.clear();
            hxvs::eachVideoBlock(bytes, p, [&](const hxvs::Block &b) {
                const auto d = bytes.subspan(b.dataOffset, b.dataSize);
                au.insert(au.end(), d.begin(), d.end());
            });
            if (av_new_packet(pkt, int(au.size())) < 0)
                return false;
            std::copy(au.begin(), au.end(), pkt->data);
            pkt->pts = pkt->dts = times[nextPicture - 1];
            pkt->flags = p.key ? AV_PKT_FLAG_KEY : 0;
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            return true;
        }
        while (av_read_frame(fc, pkt) >= 0) {
            const bool ours = pkt->stream_index == stream;
            if (ours)
                avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            if (ours)
                return true;
        }
        return false;
    }
};

FrameSource::FrameSource(const QString &path) : d(std::make_unique<Impl>())
{
    if (!av::ready())
        return;
    auto in = std::make_unique<MappedFile>(path);
    if (!in->ok())
        return;
    if (hxvs::looksLikeContainer(in->bytes())) {
        hxvs::Cursor c(in->bytes());
        d->codec = c.codec();
        std::vector<std::uint32_t> raw;
        hxvs::walkPictures(
            c, in->bytes(),
            [&](const hxvs::PictureSpan &p) {
                d->pictures.push_back(p);
                raw.push_back(p.timeMs);
                return true;
            },
            [](const hxvs::Block &) { return true; });
        if (d->pictures.empty())
            return;
        d->times = hxvs::mendTimes(raw);
        const qint64 last = d->times.back();
        d->durationMs = last + (d->pictures.size() > 1 ? last / qint64(d->pictures.size() - 1) : 0);
        d->file = std::move(in);
        if (!d->openDecoder(d->codec == hxvs::Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264,
                            nullptr))
            d->file.reset();
        return;
    }
    if (avformat_open_input(&d->fc, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return;
    if (avformat_find_stream_info(d->fc, nullptr) < 0)
        return;
    d->stream = av_find_best_stream(d->fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d->stream < 0)
        return;
    AVStream *st = d->fc->streams[d->stream];
    d->timeBase = st->time_base;
    d->durationMs = d->fc->duration > 0 ? d->fc->duration / 1000 : 0;
    if (!d->openDecoder(st->codecpar->codec_id, st->codecpar))
        d->stream = -1;
}

FrameSource::~FrameSource() = default;

bool FrameSource::ok() const
{
    return d->ctx && (d->file || d->stream >= 0);
}

qint64 FrameSource::durationMs() const
{
    return d->durationMs;
}

bool FrameSource::next(QImage *image, qint64 *ms, const QSize &bound)
{
    if (!ok())
        return false;
    for (;;) {
        const int r = avcodec_receive_frame(d->ctx, d->frame);
        if (r == 0)
            break;
        if (r == AVERROR_EOF)
            return false;
        if (!d->feed()) {
            if (d->drained)
                return false;
            d->drained = true;
            avcodec_send_packet(d->ctx, nullptr);
        }
    }
    const AVFrame *f = d->frame;
    const qint64 pts =
        f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    *ms = d->file ? pts : av_rescale_q(pts, d->timeBase, AVRational{1, 1000});
    if (!d->file && d->fc->start_time != AV_NOPTS_VALUE)
        *ms -= d->fc->start_time / 1000;
    QSize size(f->width, f->height);
    if (bound.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        size = size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    d->sws = sws_getCachedContext(d->sws, f->width, f->height, AVPixelFormat(f->format),
                                  size.width(), size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
    if (!d->sws)
        return false;
    QImage img(size, QImage::Format_RGB32);
    std::uint8_t *dst[4] = {img.bits(), nullptr, nullptr, nullptr};
    int stride[4] = {int(img.bytesPerLine()), 0, 0, 0};
    sws_scale(d->sws, f->data, f->linesize, 0, f->height, dst, stride);
    av_frame_unref(d->frame);
    *image = img;
    return true;
}

QByteArray FrameSource::sound() const
{
    if (!d->file)
        return {};
    std::vector<std::int16_t> pcm;
    const std::span<const std::uint8_t> bytes = d->file->bytes();
    // The sound's own clock, mended as the pictures' is, placed where its first block lies
    // beside the first picture.
    std::vector<hxvs::Block> blocks;
    std::vector<std::uint32_t> raw;
    hxvs::Cursor c(bytes);
    hxvs::Block b;
    while (c.next(&b)) {
        if (b.kind == hxvs::BlockKind::Audio && b.dataSize > 0) {
            blocks.push_back(b);
            raw.push_back(b.timeMs);
        }
    }
    if (blocks.empty())
        return {};
    const std::vector<std::int64_t> times = hxvs::mendTimes(raw);
    const qint64 shift = std::int32_t(raw.front() - d->pictures.front().timeMs);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const hxvs::Block &a = blocks[k];
        const qint64 at = (times[k] + shift) * kSoundRate / 1000;
        const std::size_t skip =
            at < 0 ? std::size_t(std::min<qint64>(-at, qint64(a.dataSize))) : 0;
        // A jump of more than a tenth of a second is lost sound: silence keeps the rest in step.
        if (at > qint64(pcm.size()) + kSoundRate / 10)
            pcm.resize(std::size_t(at), 0);
        for (std::size_t i = skip; i < a.dataSize; ++i)
            pcm.push_back(hxvs::alawToLinear(bytes[a.dataOffset + i]));
    }
    return QByteArray(reinterpret_cast<const char *>(pcm.data()), qsizetype(pcm.size() * 2));
}

void FrameSource::seek(qint64 ms)
{
    if (!ok())
        return;
    avcodec_flush_buffers(d->ctx);
    d->drained = false;
    if (d->file) {
        std::size_t k = 0;
        for (std::size_t i = 0; i < d->pictures.size(); ++i) {
            if (d->times[i] > ms)
                break;
            if (d->pictures[i].key)
                k = i;
        }
        d->nextPicture = k;
        return;
    }
    const qint64 base = d->fc->start_time != AV_NOPTS_VALUE ? d->fc->start_time : 0;
    av_seek_frame(d->fc, -1, base + ms * 1000, AVSEEK_FLAG_BACKWARD);
}

} // namespace video
