#include "video/container/hxvs.h"
#include "video/ffmpeg.h"
#include "video/framesource.h"
#include "video/mappedfile.h"

#include <QFile>

#include <algorithm>
#include <deque>
#include <limits>
#include <new>
#include <vector>

namespace video
{

namespace
{

// One picture of a camera file as the player keeps it: 16 bytes, however long the file.
struct Entry {
    std::uint64_t start = 0; // of its first block; the top bit marks a key picture
    std::uint32_t bytes = 0; // to the end of its last block
    std::uint32_t ms = 0;    // from the mended clock (the camera's own until it is mended)
    static constexpr std::uint64_t kKey = std::uint64_t(1) << 63;
    bool key() const { return start & kKey; }
    hxvs::PictureSpan span() const
    {
        const std::size_t from = std::size_t(start & ~kKey);
        return {from, from + bytes, ms, key()};
    }
};

std::uint32_t clampMs(std::int64_t ms)
{
    return std::uint32_t(
        std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::uint32_t>::max()));
}

constexpr int kSoundRate = FrameSource::kSoundRate;

class Frames final : public FrameDecoder
{
  public:
    // Camera file: its bytes and pictures. Other files: FFmpeg's reader.
    std::unique_ptr<MappedFile> file;
    hxvs::Codec codec = hxvs::Codec::H264;
    std::vector<Entry> pictures;
    std::uint32_t firstRawMs = 0; // the camera's time of the first picture
    std::size_t nextPicture = 0;
    std::vector<std::uint8_t> au; // the picture being fed

    AVFormatContext *fc = nullptr;
    int stream = -1;
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *sws = nullptr;
    bool drained = false;
    qint64 m_durationMs = 0;
    AVRational timeBase{1, 1000};

    ~Frames() override
    {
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
        ctx->max_pixels = kMaxDecodedPixels;
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
        return avcodec_open2(ctx, codec, nullptr) >= 0;
    }

    // The pictures of a camera file with their mended times; false when there is none or more
    // than a camera writes.
    bool openCameraFile(MappedFile &in)
    {
        const std::span<const std::uint8_t> bytes = in.bytes();
        hxvs::Cursor c(bytes);
        codec = c.codec();
        hxvs::StepCounter steps;
        hxvs::walkPictures(
            c, bytes,
            [&](const hxvs::PictureSpan &p) {
                if (pictures.size() == hxvs::kMaxPictures) {
                    pictures.push_back({}); // one too many: the file is refused
                    return false;
                }
                Entry e;
                e.start = std::uint64_t(p.start) | (p.key ? Entry::kKey : 0);
                e.bytes = std::uint32_t(p.end - p.start); // bounded by PictureLimits
                e.ms = p.timeMs;
                pictures.push_back(e);
                steps.add(p.timeMs);
                return true;
            },
            [](const hxvs::Block &) { return true; },
            [&](const hxvs::Block &b) { in.release(b.offset); });
        in.release(bytes.size());
        if (pictures.empty() || pictures.size() > hxvs::kMaxPictures) {
            pictures = {};
            return false;
        }
        pictures.shrink_to_fit();
        firstRawMs = pictures.front().ms;
        hxvs::TimeMender mender(steps.median(hxvs::kFallbackStepMs));
        std::size_t k = 0;
        const auto put = [&](std::int64_t ms) { pictures[k++].ms = clampMs(ms); };
        for (std::size_t i = 0; i < pictures.size(); ++i)
            mender.push(pictures[i].ms, put); // writes only behind i: a run is held first
        mender.finish(put);
        const qint64 last = pictures.back().ms;
        m_durationMs = last + (pictures.size() > 1 ? last / qint64(pictures.size() - 1) : 0);
        if (m_durationMs > hxvs::kMaxDurationMs) {
            pictures = {};
            return false;
        }
        return true;
    }

    bool open(const QString &path);
    bool ok() const override { return ctx && (file || stream >= 0); }
    qint64 durationMs() const override { return m_durationMs; }
    bool next(QImage *image, qint64 *ms, const QSize &bound) override;
    void seek(qint64 ms) override;
    QByteArray sound() const override;

    bool decodeNext(QImage *image, qint64 *ms, const QSize &bound);
    QByteArray cameraSound() const;

    // Feeds the decoder its next packet; false when there is none left.
    bool feed()
    {
        if (file) {
            if (nextPicture >= pictures.size())
                return false;
            const hxvs::PictureSpan p = pictures[nextPicture++].span();
            const std::span<const std::uint8_t> bytes = file->bytes();
            // Played pages are read back from the page cache if a seek wants them again.
            file->release(p.start);
            au.clear();
            hxvs::eachVideoBlock(bytes, p, [&](const hxvs::Block &b) {
                const auto d = bytes.subspan(b.dataOffset, b.dataSize);
                au.insert(au.end(), d.begin(), d.end());
            });
            if (av_new_packet(pkt, int(au.size())) < 0)
                return false;
            std::copy(au.begin(), au.end(), pkt->data);
            pkt->pts = pkt->dts = p.timeMs;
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

bool Frames::open(const QString &path)
{
    auto in = std::make_unique<MappedFile>(path);
    if (!in->ok())
        return false;
    if (hxvs::looksLikeContainer(in->bytes())) {
        try {
            if (!openCameraFile(*in))
                return false;
        } catch (const std::bad_alloc &) {
            pictures = {};
            return false;
        }
        file = std::move(in);
        if (!openDecoder(codec == hxvs::Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264, nullptr))
            file.reset();
        return ok();
    }
    if (avformat_open_input(&fc, platformPath(path).c_str(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(fc, nullptr) < 0)
        return false;
    stream = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return false;
    AVStream *st = fc->streams[stream];
    timeBase = st->time_base;
    m_durationMs = fc->duration > 0 ? fc->duration / 1000 : 0;
    if (!openDecoder(st->codecpar->codec_id, st->codecpar))
        stream = -1;
    return ok();
}

bool Frames::next(QImage *image, qint64 *ms, const QSize &bound)
{
    if (!ok())
        return false;
    try {
        return decodeNext(image, ms, bound);
    } catch (const std::bad_alloc &) {
        return false; // the video ends here
    }
}

bool Frames::decodeNext(QImage *image, qint64 *ms, const QSize &bound)
{
    for (;;) {
        const int r = avcodec_receive_frame(ctx, frame);
        if (r == 0)
            break;
        if (r == AVERROR_EOF)
            return false;
        if (!feed()) {
            if (drained)
                return false;
            drained = true;
            avcodec_send_packet(ctx, nullptr);
        }
    }
    const AVFrame *f = frame;
    const qint64 pts =
        f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    *ms = file ? pts : av_rescale_q(pts, timeBase, AVRational{1, 1000});
    if (!file && fc->start_time != AV_NOPTS_VALUE)
        *ms -= fc->start_time / 1000;
    QSize size(f->width, f->height);
    if (bound.isValid() && (size.width() > bound.width() || size.height() > bound.height()))
        size = size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), size.width(),
                               size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
    if (!sws)
        return false;
    QImage img(size, QImage::Format_RGB32);
    std::uint8_t *dst[4] = {img.bits(), nullptr, nullptr, nullptr};
    int stride[4] = {int(img.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
    av_frame_unref(frame);
    *image = img;
    return true;
}

QByteArray Frames::sound() const
{
    if (!file)
        return {};
    try {
        return cameraSound();
    } catch (const std::bad_alloc &) {
        return {}; // the video plays without its sound
    }
}

QByteArray Frames::cameraSound() const
{
    std::vector<std::int16_t> pcm;
    const std::span<const std::uint8_t> bytes = file->bytes();
    // The sound's own clock, mended as the pictures' is, placed where its first block lies
    // beside the first picture. A first walk finds its usual step, the second mends and
    // decodes; only the blocks of a run of equal times wait.
    hxvs::StepCounter steps;
    std::uint32_t firstMs = 0;
    bool any = false;
    const auto eachSound = [&](auto each) {
        hxvs::Cursor c(bytes);
        hxvs::Block b;
        while (c.next(&b)) {
            if (b.kind == hxvs::BlockKind::Audio && b.dataSize > 0)
                each(b);
            file->release(b.offset);
        }
        file->release(bytes.size());
    };
    eachSound([&](const hxvs::Block &b) {
        if (!any)
            firstMs = b.timeMs;
        any = true;
        steps.add(b.timeMs);
    });
    if (!any)
        return {};
    const qint64 shift = std::int32_t(firstMs - firstRawMs);
    // The sound ends with the pictures: a clock that leaps on cannot make it longer. It is held
    // whole, so of a file longer than cameras write only the first hours sound.
    constexpr qint64 kMostMs = 3ll * 60 * 60 * 1000;
    const std::size_t most =
        std::size_t((std::min(m_durationMs, kMostMs) + 1000) * kSoundRate / 1000);
    hxvs::TimeMender mender(steps.median(hxvs::kFallbackStepMs));
    std::deque<hxvs::Block> held;
    const auto put = [&](std::int64_t ms) {
        const hxvs::Block a = held.front();
        held.pop_front();
        const qint64 at = (ms + shift) * kSoundRate / 1000;
        const std::size_t skip =
            at < 0 ? std::size_t(std::min<qint64>(-at, qint64(a.dataSize))) : 0;
        // A jump of more than a tenth of a second is lost sound: silence keeps the rest in step.
        if (at > qint64(pcm.size()) + kSoundRate / 10)
            pcm.resize(std::min(std::size_t(at), most), 0);
        for (std::size_t i = skip; i < a.dataSize && pcm.size() < most; ++i)
            pcm.push_back(hxvs::alawToLinear(bytes[a.dataOffset + i]));
    };
    eachSound([&](const hxvs::Block &b) {
        held.push_back(b);
        mender.push(b.timeMs, put);
    });
    mender.finish(put);
    return QByteArray(reinterpret_cast<const char *>(pcm.data()), qsizetype(pcm.size() * 2));
}

void Frames::seek(qint64 ms)
{
    if (!ok())
        return;
    avcodec_flush_buffers(ctx);
    drained = false;
    if (file) {
        std::size_t k = 0;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (pictures[i].ms > ms)
                break;
            if (pictures[i].key())
                k = i;
        }
        nextPicture = k;
        return;
    }
    const qint64 base = fc->start_time != AV_NOPTS_VALUE ? fc->start_time : 0;
    av_seek_frame(fc, -1, base + ms * 1000, AVSEEK_FLAG_BACKWARD);
}

} // namespace

FrameDecoder *ffmpeg::openFrames(const QString &path)
{
    quietLog();
    auto frames = std::make_unique<Frames>();
    frames->open(path);
    return frames.release(); // ok() tells whether it opened
}

} // namespace video
