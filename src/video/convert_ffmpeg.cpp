// Conversion with FFmpeg's libraries: libavformat writes the .mp4, libavcodec encodes the sound.
#include "convert.h"

#include "video/avlog.h"
#include "video/container/hxvs.h"
#include "video/mappedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <vector>

namespace video
{

namespace
{

constexpr int kAudioRate = 8000;
constexpr AVRational kMillis{1, 1000};
// A jump in the sound's time stamps beyond this is a gap filled with silence.
constexpr int kAudioGapSamples = kAudioRate / 10;

struct OutputDeleter {
    void operator()(AVFormatContext *c) const
    {
        if (c && c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct SwrDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};

QString averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The sound: A-law decoded to 16 bits, converted to the encoder's sample format, sent in the
// encoder's frame size.
class AudioTrack
{
  public:
    QString open(AVFormatContext *oc)
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return QStringLiteral("no AAC encoder");
        m_ctx.reset(avcodec_alloc_context3(codec));
        m_ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_ctx->sample_rate = kAudioRate;
        av_channel_layout_default(&m_ctx->ch_layout, 1);
        m_ctx->bit_rate = 24000;
        m_ctx->time_base = AVRational{1, kAudioRate};
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(m_ctx.get(), codec, nullptr);
        if (err < 0)
            return QStringLiteral("AAC encoder: %1").arg(averror(err));
        m_stream = avformat_new_stream(oc, nullptr);
        if (!m_stream)
            return QStringLiteral("out of memory");
        m_stream->time_base = m_ctx->time_base;
        avcodec_parameters_from_context(m_stream->codecpar, m_ctx.get());
        SwrContext *swr = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        err = swr_alloc_set_opts2(&swr, &m_ctx->ch_layout, m_ctx->sample_fmt, kAudioRate, &mono,
                                  AV_SAMPLE_FMT_S16, kAudioRate, 0, nullptr);
        m_swr.reset(swr);
        if (err < 0 || swr_init(swr) < 0)
            return QStringLiteral("sample conversion cannot start");
        m_frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;
        return {};
    }

    //! Samples of a block whose time stamp is `ms` after the first picture.
    QString add(AVFormatContext *oc, qint64 ms, std::span<const std::uint8_t> alaw)
    {
        const qint64 at = ms * kAudioRate / 1000;
        // Sound from before the first picture is left out.
        const std::size_t skip =
            at < 0 ? std::size_t(std::min<qint64>(-at, qint64(alaw.size()))) : 0;
        if (skip == alaw.size())
            return {};
        const qint64 first = std::max<qint64>(at, 0);
        if (m_start < 0)
            m_start = first;
        const qint64 end = m_start + qint64(m_pending.size());
        if (first > end + kAudioGapSamples) // lost sound: silence keeps the rest in step
            m_pending.resize(m_pending.size() + std::size_t(first - end), 0);
        for (std::size_t i = skip; i < alaw.size(); ++i)
            m_pending.push_back(hxvs::alawToLinear(alaw[i]));
        return drain(oc, false);
    }

    QString finish(AVFormatContext *oc) { return drain(oc, true); }

  private:
    QString drain(AVFormatContext *oc, bool last)
    {
        std::size_t used = 0;
        while (m_pending.size() - used >= std::size_t(m_frameSize) ||
               (last && used < m_pending.size())) {
            const int n = int(std::min<std::size_t>(m_frameSize, m_pending.size() - used));
            std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
            frame->nb_samples = n;
            frame->format = m_ctx->sample_fmt;
            frame->sample_rate = kAudioRate;
            av_channel_layout_copy(&frame->ch_layout, &m_ctx->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                return QStringLiteral("out of memory");
            const std::uint8_t *in[1] = {
                reinterpret_cast<const std::uint8_t *>(m_pending.data() + used)};
            if (swr_convert(m_swr.get(), frame->data, n, in, n) != n)
                return QStringLiteral("sample conversion failed");
            frame->pts = m_start + qint64(used);
            used += std::size_t(n);
            if (const QString e = send(oc, frame.get()); !e.isEmpty())
                return e;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(used));
        m_start += qint64(used);
        return last ? send(oc, nullptr) : QString();
    }

    QString send(AVFormatContext *oc, AVFrame *frame)
    {
        int err = avcodec_send_frame(m_ctx.get(), frame);
        if (err < 0)
            return QStringLiteral("AAC encoder: %1").arg(averror(err));
        std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
        while ((err = avcodec_receive_packet(m_ctx.get(), pkt.get())) >= 0) {
            av_packet_rescale_ts(pkt.get(), m_ctx->time_base, m_stream->time_base);
            pkt->stream_index = m_stream->index;
            err = av_interleaved_write_frame(oc, pkt.get());
            if (err < 0)
                return QStringLiteral("writing: %1").arg(averror(err));
        }
        return err == AVERROR(EAGAIN) || err == AVERROR_EOF
                   ? QString()
                   : QStringLiteral("AAC encoder: %1").arg(averror(err));
    }

    std::unique_ptr<AVCodecContext, CodecDeleter> m_ctx;
    std::unique_ptr<SwrContext, SwrDeleter> m_swr;
    AVStream *m_stream = nullptr;
    int m_frameSize = 1024;
    std::vector<std::int16_t> m_pending; // decoded, not yet encoded
    qint64 m_start = -1;                 // sample position of m_pending[0]
};

std::span<const std::uint8_t> payload(const std::span<const std::uint8_t> bytes,
                                      const hxvs::Block &b)
{
    return bytes.subspan(b.dataOffset, b.dataSize);
}

struct Converted {
    QString error;
    int frames = 0;
};

Converted write(const QString &path, const hxvs::File &file, std::span<const std::uint8_t> bytes,
                const std::vector<hxvs::Picture> &pics, const std::atomic<bool> *cancel)
{
    Converted out;
    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", name.constData()) < 0 || !raw) {
        out.error = QStringLiteral("the .mp4 writer is missing");
        return out;
    }
    std::unique_ptr<AVFormatContext, OutputDeleter> oc(raw);

    AVStream *vst = avformat_new_stream(oc.get(), nullptr);
    if (!vst) {
        out.error = QStringLiteral("out of memory");
        return out;
    }
    vst->time_base = kMillis;
    AVCodecParameters *par = vst->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = file.codec == hxvs::Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    par->width = int(file.width);
    par->height = int(file.height);
    // The parameter sets of the first key picture describe the stream for the .mp4 header.
    std::vector<std::uint8_t> extra;
    for (std::size_t i : pics.front().blocks) {
        const auto p = payload(bytes, file.blocks[i]);
        if (hxvs::classify(file.codec, p) == hxvs::Nal::ParameterSet)
            extra.insert(extra.end(), p.begin(), p.end());
    }
    if (extra.empty()) {
        out.error = QStringLiteral("the first key frame has no parameter sets");
        return out;
    }
    par->extradata =
        static_cast<std::uint8_t *>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    par->extradata_size = int(extra.size());
    std::copy(extra.begin(), extra.end(), par->extradata);

    const bool sound =
        std::any_of(file.blocks.begin(), file.blocks.end(), [](const hxvs::Block &b) {
            return b.kind == hxvs::BlockKind::Audio && b.dataSize > 0;
        });
    AudioTrack audio;
    if (sound) {
        if (const QString e = audio.open(oc.get()); !e.isEmpty()) {
            out.error = e;
            return out;
        }
    }
    int err = avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE);
    if (err < 0) {
        out.error = QStringLiteral("cannot write %1: %2").arg(path, averror(err));
        return out;
    }
    err = avformat_write_header(oc.get(), nullptr);
    if (err < 0) {
        out.error = QStringLiteral("writing the header: %1").arg(averror(err));
        return out;
    }

    const qint64 t0 = pics.front().timeMs;
    std::size_t nextPicture = 0;
    qint64 lastDts = -1;
    qint64 lastStep = 0;
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    const auto writePicture = [&](std::size_t k) -> QString {
        const hxvs::Picture &pic = pics[k];
        std::size_t size = 0;
        for (std::size_t i : pic.blocks)
            size += file.blocks[i].dataSize;
        if (av_new_packet(pkt.get(), int(size)) < 0)
            return QStringLiteral("out of memory");
        std::uint8_t *dst = pkt->data;
        for (std::size_t i : pic.blocks) {
            const auto p = payload(bytes, file.blocks[i]);
            dst = std::copy(p.begin(), p.end(), dst);
        }
        // Camera clocks can stall or step back; the .mp4 needs rising time stamps.
        qint64 ts = std::max<qint64>(qint64(pic.timeMs) - t0, lastDts + 1);
        lastDts = ts;
        // The last picture lasts as long as the one before it.
        const qint64 next = k + 1 < pics.size() ? qint64(pics[k + 1].timeMs) - t0
                                                : ts + std::max<qint64>(lastStep, 0);
        lastStep = next - ts;
        pkt->pts = pkt->dts = av_rescale_q(ts, kMillis, vst->time_base);
        pkt->duration = next > ts ? av_rescale_q(next - ts, kMillis, vst->time_base) : 0;
        if (pic.key)
            pkt->flags |= AV_PKT_FLAG_KEY;
        pkt->stream_index = vst->index;
        const int e = av_interleaved_write_frame(oc.get(), pkt.get());
        return e < 0 ? QStringLiteral("writing: %1").arg(averror(e)) : QString();
    };

    // File order interleaves sound and pictures; a picture is written once its last block
    // has gone by.
    for (std::size_t i = 0; i < file.blocks.size(); ++i) {
        if (cancel && cancel->load()) {
            out.error = QStringLiteral("cancelled");
            return out;
        }
        while (nextPicture < pics.size() && pics[nextPicture].blocks.back() < i) {
            if (const QString e = writePicture(nextPicture++); !e.isEmpty()) {
                out.error = e;
                return out;
            }
        }
        const hxvs::Block &b = file.blocks[i];
        if (sound && b.kind == hxvs::BlockKind::Audio) {
            if (const QString e = audio.add(oc.get(), qint64(b.timeMs) - t0, payload(bytes, b));
                !e.isEmpty()) {
                out.error = e;
                return out;
            }
        }
    }
    while (nextPicture < pics.size()) {
        if (const QString e = writePicture(nextPicture++); !e.isEmpty()) {
            out.error = e;
            return out;
        }
    }
    if (sound) {
        if (const QString e = audio.finish(oc.get()); !e.isEmpty()) {
            out.error = e;
            return out;
        }
    }
    err = av_write_trailer(oc.get());
    if (err < 0) {
        out.error = QStringLiteral("writing: %1").arg(averror(err));
        return out;
    }
    err = avio_closep(&oc->pb);
    if (err < 0) {
        out.error = QStringLiteral("writing: %1").arg(averror(err));
        return out;
    }
    out.frames = int(pics.size());
    return out;
}

} // namespace

bool available()
{
    return true;
}

ConvertResult convertToMp4(const QString &source, const QString &target,
                           const std::atomic<bool> *cancel)
{
    ConvertResult r;
    quietLibraries();
    if (QFileInfo::exists(target)) {
        r.status = ConvertStatus::Exists;
        return r;
    }
    MappedFile in(source);
    if (!in.ok()) {
        r.reason = in.error();
        return r;
    }
    const std::span<const std::uint8_t> bytes = in.bytes();
    const hxvs::File file = hxvs::read(bytes);
    if (file.state == hxvs::State::NotContainer) {
        r.reason = QStringLiteral("not a camera video (no HXVS/HXVT header)");
        return r;
    }
    const std::vector<hxvs::Picture> pics = hxvs::pictures(file, bytes);
    if (pics.empty()) {
        r.reason = QStringLiteral("no complete frame");
        return r;
    }
    // Without its index the recording was cut short too, if only between two blocks.
    r.cut = file.state != hxvs::State::Complete;

    // Written under a temporary name in the same folder, renamed only when whole: a failed or
    // cancelled run leaves nothing, and a file that appeared meanwhile is not replaced.
    QTemporaryFile part(QFileInfo(target).absolutePath() + QStringLiteral("/.convert-XXXXXX.mp4"));
    if (!part.open()) {
        r.reason = QStringLiteral("cannot write in %1").arg(QFileInfo(target).absolutePath());
        return r;
    }
    part.close();
    const Converted c = write(part.fileName(), file, bytes, pics, cancel);
    if (!c.error.isEmpty()) {
        r.reason = c.error;
        return r;
    }
    if (!QFile::rename(part.fileName(), target)) {
        if (QFileInfo::exists(target)) {
            r.status = ConvertStatus::Exists;
            return r;
        }
        r.reason = QStringLiteral("cannot rename the finished file to %1").arg(target);
        return r;
    }
    part.setAutoRemove(false);
    r.status = ConvertStatus::Converted;
    r.frames = c.frames;
    if (r.cut)
        r.reason = QStringLiteral("cut file, %1 complete frames: %2")
                       .arg(c.frames)
                       .arg(file.problem.empty() ? QStringLiteral("the file ends without its index")
                                                 : QString::fromStdString(file.problem));
    return r;
}

} // namespace video
