// Films with FFmpeg's libraries: JPEGs decoded by libavcodec's MJPEG decoder (other pictures by
// Qt), scaled to yuv420p by libswscale on one thread per core, encoded by libavcodec's H.264
// encoder (libx264 or OpenH264) and written by libavformat's .mp4 writer.
#include "timelapse.h"

#include "video/ffmpeg.h"
#include "video/framesource.h"
#include "video/outputfile.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace timelapse
{

namespace
{

struct SwsDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using video::ffmpeg::CodecDeleter;
using video::ffmpeg::FrameDeleter;
using video::ffmpeg::IoDeleter;
using video::ffmpeg::OutputDeleter;
using video::ffmpeg::PacketDeleter;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

const QString kNoEncoder = QStringLiteral(
    "kein H.264-Kodierer in den FFmpeg-Bibliotheken (libx264 oder OpenH264) gefunden");

// The corner's digits: 5 x 7 cells, one row per byte, the high bit of five on the left.
constexpr std::uint8_t kGlyphs[11][7] = {
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, // 0
    {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}, // 1
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, // 2
    {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}, // 3
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, // 4
    {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}, // 5
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, // 6
    {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, // 8
    {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}, // 9
    {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}, // :
};

// The camera's time in white on a dark box in the lower right corner, drawn straight into
// the yuv420p planes.
void drawClock(AVFrame *f, const QString &text)
{
    const int scale = std::max(1, f->height / 160);
    const int cell = 6 * scale;
    const int pad = 2 * scale;
    const int boxW = int(text.size()) * cell + 2 * pad;
    const int boxH = 7 * scale + 2 * pad;
    const int x0 = f->width - boxW - 2 * pad;
    const int y0 = f->height - boxH - 2 * pad;
    if (x0 < 0 || y0 < 0)
        return;
    for (int y = y0; y < y0 + boxH; ++y) {
        std::uint8_t *row = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
        for (int x = x0; x < x0 + boxW; ++x)
            row[x] = std::uint8_t(16 + (row[x] - 16) / 4);
    }
    for (int y = y0 / 2; y < (y0 + boxH + 1) / 2; ++y)
        for (int p = 1; p <= 2; ++p) {
            std::uint8_t *row = f->data[p] + std::ptrdiff_t(y) * f->linesize[p];
            for (int x = x0 / 2; x < (x0 + boxW + 1) / 2; ++x)
                row[x] = std::uint8_t(128 + (row[x] - 128) / 4);
        }
    for (qsizetype c = 0; c < text.size(); ++c) {
        const QChar ch = text[c];
        const int g = ch == QLatin1Char(':') ? 10 : ch.digitValue();
        if (g < 0)
            continue;
        const int gx = x0 + pad + int(c) * cell;
        for (int r = 0; r < 7; ++r)
            for (int b = 0; b < 5; ++b) {
                if (!(kGlyphs[g][r] & (0x10 >> b)))
                    continue;
                for (int dy = 0; dy < scale; ++dy) {
                    std::uint8_t *row =
                        f->data[0] + std::ptrdiff_t(y0 + pad + r * scale + dy) * f->linesize[0];
                    std::memset(row + gx + b * scale, 235, std::size_t(scale));
                }
            }
    }
}

// One decoding thread's own decoder and scaler.
class Decoder
{
  public:
    explicit Decoder(QSize size) : m_size(size) {}

    // The picture at the film's size in yuv420p; null when it cannot be decoded.
    FramePtr picture(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() > 64LL * 1024 * 1024)
            return nullptr;
        const QByteArray bytes = f.readAll();
        if (bytes.startsWith("\xff\xd8") && openJpeg())
            return jpeg(bytes);
        // Other formats, rare in a camera's folder, through Qt's readers; JPEGs too where
        // FFmpeg was built without its MJPEG decoder (the Windows build's cut-down one).
        QImage image = QImage::fromData(bytes);
        if (image.isNull())
            return nullptr;
        image = image.convertToFormat(QImage::Format_RGBA8888);
        const std::uint8_t *planes[1] = {image.constBits()};
        const int strides[1] = {int(image.bytesPerLine())};
        return scaled(planes, strides, image.width(), image.height(), AV_PIX_FMT_RGBA);
    }

    // A picture already decoded (a video's), at the film's size.
    FramePtr image(const QImage &source)
    {
        const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull())
            return nullptr;
        const std::uint8_t *planes[1] = {image.constBits()};
        const int strides[1] = {int(image.bytesPerLine())};
        return scaled(planes, strides, image.width(), image.height(), AV_PIX_FMT_RGBA);
    }

    FramePtr black()
    {
        FramePtr out = blank();
        if (!out)
            return nullptr;
        for (int p = 0; p < 3; ++p) {
            const int h = p ? (out->height + 1) / 2 : out->height;
            std::memset(out->data[p], p ? 128 : 16, std::size_t(out->linesize[p]) * std::size_t(h));
        }
        return out;
    }

  private:
    FramePtr blank()
    {
        FramePtr out(av_frame_alloc());
        if (!out)
            return nullptr;
        out->format = AV_PIX_FMT_YUV420P;
        out->width = m_size.width();
        out->height = m_size.height();
        if (av_frame_get_buffer(out.get(), 0) < 0)
            return nullptr;
        return out;
    }

    // The MJPEG decoder, opened on first use; false when FFmpeg has none.
    bool openJpeg()
    {
        if (m_ctx || m_noJpeg)
            return bool(m_ctx);
        m_noJpeg = true;
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec)
            return false;
        m_ctx.reset(avcodec_alloc_context3(codec));
        if (!m_ctx)
            return false;
        m_ctx->thread_count = 1; // one picture per thread, all threads busy
        m_ctx->err_recognition = AV_EF_EXPLODE;
        if (avcodec_open2(m_ctx.get(), codec, nullptr) < 0) {
            m_ctx.reset();
            return false;
        }
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        m_noJpeg = false;
        return true;
    }

    FramePtr jpeg(const QByteArray &bytes)
    {
        if (!m_packet || !m_frame || av_new_packet(m_packet.get(), int(bytes.size())) < 0)
            return nullptr;
        std::memcpy(m_packet->data, bytes.constData(), std::size_t(bytes.size()));
        m_packet->flags |= AV_PKT_FLAG_KEY;
        const int sent = avcodec_send_packet(m_ctx.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        FramePtr result;
        if (sent >= 0 && avcodec_receive_frame(m_ctx.get(), m_frame.get()) >= 0) {
            const bool whole = !m_frame->decode_error_flags && m_frame->width > 0 &&
                               m_frame->height > 0 &&
                               std::int64_t(m_frame->width) * m_frame->height <= kMaxDecodedPixels;
            if (whole && m_frame->format == AV_PIX_FMT_YUVJ420P &&
                m_frame->width == m_size.width() && m_frame->height == m_size.height())
                result = narrowed(m_frame.get());
            else if (whole)
                result = scaled(m_frame->data, m_frame->linesize, m_frame->width, m_frame->height,
                                AVPixelFormat(m_frame->format));
            av_frame_unref(m_frame.get());
        } else {
            // A failed picture leaves the decoder waiting for more: start afresh.
            avcodec_flush_buffers(m_ctx.get());
        }
        return result;
    }

    // A JPEG of the film's size in 4:2:0, the camera's usual: only its full range of levels
    // is brought to the video's (16-235, 16-240), by table, as the scaler would.
    FramePtr narrowed(const AVFrame *in)
    {
        static const struct Tables {
            std::uint8_t luma[256];
            std::uint8_t chroma[256];
            Tables()
            {
                for (int v = 0; v < 256; ++v) {
                    luma[v] = std::uint8_t(16 + (v * 219 + 127) / 255);
                    chroma[v] =
                        std::uint8_t(128 + ((v - 128) * 224 + (v >= 128 ? 127 : -127)) / 255);
                }
            }
        } tables;
        FramePtr out = blank();
        if (!out)
            return nullptr;
        for (int p = 0; p < 3; ++p) {
            const std::uint8_t *table = p ? tables.chroma : tables.luma;
            const int w = p ? (in->width + 1) / 2 : in->width;
            const int h = p ? (in->height + 1) / 2 : in->height;
            for (int y = 0; y < h; ++y) {
                const std::uint8_t *src = in->data[p] + std::ptrdiff_t(y) * in->linesize[p];
                std::uint8_t *dst = out->data[p] + std::ptrdiff_t(y) * out->linesize[p];
                for (int x = 0; x < w; ++x)
                    dst[x] = table[src[x]];
            }
        }
        return out;
    }

    FramePtr scaled(const std::uint8_t *const planes[], const int strides[], int w, int h,
                    AVPixelFormat format)
    {
        // The scaler FFmpeg's own command line uses by default.
        m_sws.reset(sws_getCachedContext(m_sws.release(), w, h, format, m_size.width(),
                                         m_size.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr));
        if (!m_sws)
            return nullptr;
        FramePtr out = blank();
        if (!out)
            return nullptr;
        sws_scale(m_sws.get(), planes, strides, 0, h, out->data, out->linesize);
        return out;
    }

    QSize m_size;
    bool m_noJpeg = false;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_ctx;
    std::unique_ptr<AVPacket, PacketDeleter> m_packet;
    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    std::unique_ptr<SwsContext, SwsDeleter> m_sws;
};

// The frames in film order from threads that decode ahead: frame i is decoded only once the
// writer has taken frame i - 2 × threads, so memory holds that many frames at most.
class Pipeline
{
  public:
    Pipeline(const Plan &plan, const Look &look, int threads)
        : m_plan(plan), m_look(look), m_ahead(2 * threads), m_slots(std::size_t(m_ahead)),
          m_failed(std::size_t(m_ahead), false)
    {
        // A run: consecutive frames of one video at rising times (the same video may come
        // again later, as its own run).
        m_runStart.resize(std::size_t(plan.frames.size()), -1);
        for (int i = 0; i < int(plan.frames.size()); ++i) {
            const Frame &f = plan.frames[i];
            if (!f.video())
                continue;
            const bool continues = i > 0 && plan.frames[i - 1].video() &&
                                   plan.frames[i - 1].path == f.path &&
                                   plan.frames[i - 1].videoMs < f.videoMs;
            m_runStart[std::size_t(i)] = continues ? m_runStart[std::size_t(i) - 1] : i;
        }
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this] { work(); });
    }
    ~Pipeline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    // Frame i (blocking until it is decoded); null when its picture could not be decoded.
    FramePtr take(int i)
    {
        std::unique_lock lock(m_mutex);
        const std::size_t slot = std::size_t(i % m_ahead);
        m_changed.wait(lock, [&] { return m_slots[slot] || m_failed[slot]; });
        FramePtr f = std::move(m_slots[slot]);
        m_failed[slot] = false;
        m_taken = i + 1;
        lock.unlock();
        m_changed.notify_all();
        return f;
    }

  private:
    // A video's pictures come one after another: its frames are decoded in film order, each
    // by whichever thread took it, one at a time.
    struct VideoRun {
        std::unique_ptr<video::FrameSource> source;
        QImage last;  // the picture shown now
        QImage ahead; // the next one, read but not due yet
        qint64 aheadMs = 0;
        bool hasAhead = false;
        bool ended = false;
        int turn = -1; // the frame whose turn it is
    };

    FramePtr videoFrame(Decoder &decoder, int i, std::unique_lock<std::mutex> &lock)
    {
        const Frame &frame = m_plan.frames[i];
        const int first = m_runStart[std::size_t(i)];
        VideoRun &run = m_videos[first];
        if (run.turn < first)
            run.turn = first;
        m_changed.wait(lock, [&] { return m_stop || run.turn == i; });
        if (m_stop)
            return nullptr;
        lock.unlock();
        if (!run.source && !run.ended) {
            run.source = std::make_unique<video::FrameSource>(frame.path);
            run.ended = !run.source->ok();
        }
        // The picture shown at the frame's time: the last one that starts by then (the first
        // one before it starts).
        for (;;) {
            if (!run.hasAhead) {
                if (run.ended || !run.source->next(&run.ahead, &run.aheadMs, m_plan.size)) {
                    run.ended = true;
                    break;
                }
                run.hasAhead = true;
            }
            if (!run.last.isNull() && run.aheadMs > frame.videoMs)
                break;
            run.last = std::move(run.ahead);
            run.hasAhead = false;
        }
        FramePtr f = run.last.isNull() ? nullptr : decoder.image(run.last);
        const bool done =
            i + 1 >= int(m_plan.frames.size()) || m_runStart[std::size_t(i) + 1] != first;
        lock.lock();
        run.turn = i + 1;
        if (done)
            m_videos.erase(first);
        m_changed.notify_all();
        return f;
    }

    void work()
    {
        Decoder decoder(m_plan.size);
        const int total = int(m_plan.frames.size());
        for (;;) {
            int i;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(
                    lock, [&] { return m_stop || m_next >= total || m_next < m_taken + m_ahead; });
                if (m_stop || m_next >= total)
                    return;
                i = m_next++;
            }
            const Frame &frame = m_plan.frames[i];
            FramePtr f;
            if (frame.video()) {
                std::unique_lock lock(m_mutex);
                f = videoFrame(decoder, i, lock);
            } else {
                f = frame.gap() ? decoder.black() : decoder.picture(frame.path);
            }
            if (f && !frame.gap() && m_look.showTime)
                drawClock(f.get(), clockText(frame.seconds));
            {
                std::lock_guard lock(m_mutex);
                const std::size_t slot = std::size_t(i % m_ahead);
                m_slots[slot] = std::move(f);
                m_failed[slot] = !m_slots[slot];
            }
            m_changed.notify_all();
        }
    }

    const Plan &m_plan;
    const Look &m_look;
    const int m_ahead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<FramePtr> m_slots;
    std::vector<bool> m_failed;
    int m_next = 0;  // the next frame a thread takes up
    int m_taken = 0; // frames the writer has taken
    bool m_stop = false;
    std::vector<int> m_runStart;      // of a video's frame: the first frame of its run
    std::map<int, VideoRun> m_videos; // by the run's first frame
    std::vector<std::thread> m_threads;
};

// avio over the temporary file.
int writeOut(void *opaque, std::uint8_t *buf, int size)
{
    return static_cast<video::OutputFile *>(opaque)->write(buf, std::size_t(size)) ? size
                                                                                   : AVERROR(EIO);
}

std::int64_t seekOut(void *opaque, std::int64_t offset, int whence)
{
    auto *f = static_cast<video::OutputFile *>(opaque);
    if (whence & AVSEEK_SIZE)
        return f->size();
    const std::int64_t r = f->seek(offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(EIO) : r;
}

const QString kWriteFailed =
    QStringLiteral("die Datei konnte nicht geschrieben werden (Datenträger voll?)");

struct Written {
    QString error;
    bool cancelled = false;
    int frames = 0;
    QStringList notes;
};

// Sends one frame (null: the end) and writes the packets the encoder has ready.
int encode(AVCodecContext *enc, AVFormatContext *oc, AVStream *st, AVFrame *frame, AVPacket *pkt)
{
    int err = avcodec_send_frame(enc, frame);
    if (err < 0)
        return err;
    for (;;) {
        err = avcodec_receive_packet(enc, pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return 0;
        if (err < 0)
            return err;
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        err = av_interleaved_write_frame(oc, pkt); // takes the packet's data
        if (err < 0)
            return err;
        if (oc->pb->error < 0)
            return oc->pb->error;
    }
}

Written write(video::OutputFile &out, const Plan &plan, const Look &look,
              const std::atomic<bool> *cancel, const std::function<void(int, int)> &progress)
{
    Written w;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        w.error = kNoEncoder;
        return w;
    }
    std::unique_ptr<AVCodecContext, CodecDeleter> enc(avcodec_alloc_context3(codec));
    AVFormatContext *raw = nullptr;
    if (!enc || avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw) {
        w.error = QStringLiteral("zu wenig Speicher");
        return w;
    }
    std::unique_ptr<AVFormatContext, OutputDeleter> oc(raw);
    const int fps = std::clamp(look.fps, kMinFps, kMaxFps);
    enc->width = plan.size.width();
    enc->height = plan.size.height();
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, fps};
    enc->framerate = AVRational{fps, 1};
    enc->sample_aspect_ratio = AVRational{1, 1};
    enc->profile = FF_PROFILE_H264_HIGH;
    enc->thread_count = 0; // as many as the encoder finds useful
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) {
        w.error = kNoEncoder;
        return w;
    }
    AVStream *st = avformat_new_stream(oc.get(), nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc.get()) < 0) {
        w.error = QStringLiteral("zu wenig Speicher");
        return w;
    }
    st->time_base = enc->time_base;
    st->avg_frame_rate = enc->framerate;

    constexpr int kIoBytes = 256 * 1024;
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(kIoBytes));
    std::unique_ptr<AVIOContext, IoDeleter> io(
        ioBuffer ? avio_alloc_context(ioBuffer, kIoBytes, 1, &out, nullptr, writeOut, seekOut)
                 : nullptr);
    if (!io) {
        av_free(ioBuffer);
        w.error = QStringLiteral("zu wenig Speicher");
        return w;
    }
    oc->pb = io.get();
    oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The index goes in front so that players start at once: room for it is kept at the
    // start and filled at the end (the writer's own "faststart" would read the file back by
    // its name, which a file being written under no name has not). Its tables take at most
    // about 40 bytes a frame.
    const qint64 total = plan.frames.size();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "moov_size", QByteArray::number(64 * 1024 + 48 * total).constData(), 0);
    int err = avformat_write_header(oc.get(), &options);
    av_dict_free(&options);
    if (err < 0) {
        w.error = kWriteFailed;
        return w;
    }
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    if (!pkt) {
        w.error = QStringLiteral("zu wenig Speicher");
        return w;
    }
    {
        const int threads = std::clamp(QThread::idealThreadCount(), 1, 64);
        Pipeline pipeline(plan, look, threads);
        FramePtr last;
        for (int i = 0; i < int(total); ++i) {
            if (cancel && cancel->load()) {
                w.cancelled = true;
                return w;
            }
            FramePtr f = pipeline.take(i);
            if (!f) {
                // Its header read, its body not: the picture before it stands in, so that
                // the frames keep their times.
                const QString note =
                    QStringLiteral("nicht dekodierbar, durch das Bild davor ersetzt: %1")
                        .arg(plan.frames[i].name);
                // A video's frames fail together: one note for it.
                if (w.notes.isEmpty() || w.notes.back() != note)
                    w.notes << note;
                if (!last) {
                    Decoder d(plan.size);
                    f = d.black();
                } else {
                    f.reset(av_frame_clone(last.get()));
                }
                if (!f) {
                    w.error = QStringLiteral("zu wenig Speicher");
                    return w;
                }
            }
            f->pts = i;
            err = encode(enc.get(), oc.get(), st, f.get(), pkt.get());
            if (err < 0) {
                w.error = kWriteFailed;
                return w;
            }
            last = std::move(f);
            ++w.frames;
            if (progress)
                progress(w.frames, int(total));
        }
    }
    err = encode(enc.get(), oc.get(), st, nullptr, pkt.get());
    if (err >= 0)
        err = av_write_trailer(oc.get());
    if (err >= 0) {
        avio_flush(oc->pb);
        err = oc->pb->error;
    }
    if (err < 0)
        w.error = kWriteFailed;
    return w;
}

} // namespace

namespace ffmpeg
{

bool filmAvailable(QString *why)
{
    if (!avcodec_find_encoder(AV_CODEC_ID_H264)) {
        if (why)
            *why = kNoEncoder;
        return false;
    }
    return true;
}

Result writeFilm(const Plan &plan, const Look &look, const QString &target,
                 const std::atomic<bool> *cancel, const std::function<void(int, int)> &progress)
{
    Result r;
    if (!filmAvailable(&r.reason))
        return r;
    if (plan.frames.isEmpty() || !plan.size.isValid()) {
        r.reason = QStringLiteral("keine lesbaren Bilder");
        return r;
    }
    if (video::nameTaken(target)) {
        r.status = Result::Status::Exists;
        return r;
    }
    video::OutputFile part;
    if (!part.create(target, &r.reason))
        return r;
    const Written w = write(part, plan, look, cancel, progress);
    r.notes = w.notes;
    if (w.cancelled) {
        r.status = Result::Status::Cancelled;
        r.reason = QStringLiteral("abgebrochen");
        return r;
    }
    if (!w.error.isEmpty()) {
        r.reason = w.error;
        return r;
    }
    switch (part.commit(&r.reason)) {
    case video::OutputFile::Commit::Done:
        r.status = Result::Status::Written;
        r.frames = w.frames;
        break;
    case video::OutputFile::Commit::Exists:
        r.status = Result::Status::Exists;
        r.reason.clear();
        break;
    case video::OutputFile::Commit::Failed:
        break;
    }
    return r;
}

} // namespace ffmpeg

} // namespace timelapse
