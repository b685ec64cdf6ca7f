// Conversion with FFmpeg's libraries: libavformat writes the .mp4, libavcodec encodes the sound.
#include "convert.h"

#include "video/container/hxvs.h"
#include "video/ffmpeg.h"
#include "video/mappedfile.h"
#include "video/outputfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <deque>
#include <memory>
#include <new>
#include <vector>

namespace video
{

namespace
{

// Serves as input rate, encoder rate and unit of the sample positions, so converting the sound
// changes only the sample format, not the number of samples.
constexpr int kAudioRate = 8000;
constexpr AVRational kMillis{1, 1000};
// A jump in the sound's time stamps beyond this is a gap filled with silence.
constexpr int kAudioGapSamples = kAudioRate / 10;

using ffmpeg::CodecDeleter;
using ffmpeg::FrameDeleter;
using ffmpeg::IoDeleter;
using ffmpeg::OutputDeleter;
using ffmpeg::PacketDeleter;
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
    // Returns an empty string on success, otherwise the reason. It has to run before the .mp4
    // header is written, because it adds a stream and fills in the codec parameters that the
    // header describes.
    QString open(AVFormatContext *oc)
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return QStringLiteral("kein AAC-Kodierer");
        m_ctx.reset(avcodec_alloc_context3(codec));
        m_ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_ctx->sample_rate = kAudioRate;
        av_channel_layout_default(&m_ctx->ch_layout, 1);
        m_ctx->bit_rate = 24000;
        m_ctx->time_base = AVRational{1, kAudioRate};
        // Has to be set before avcodec_open2(): the encoder then puts its configuration into
        // extradata, from where avcodec_parameters_from_context() carries it to the stream.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(m_ctx.get(), codec, nullptr);
        if (err < 0)
            return QStringLiteral("AAC-Kodierer (%1)").arg(averror(err));
        m_stream = avformat_new_stream(oc, nullptr);
        if (!m_stream)
            return QStringLiteral("zu wenig Speicher");
        // Only a wish: writing the header may choose another time base, so send() converts the
        // packet times to whatever the stream has by then.
        m_stream->time_base = m_ctx->time_base;
        avcodec_parameters_from_context(m_stream->codecpar, m_ctx.get());
        SwrContext *swr = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        err = swr_alloc_set_opts2(&swr, &m_ctx->ch_layout, m_ctx->sample_fmt, kAudioRate, &mono,
                                  AV_SAMPLE_FMT_S16, kAudioRate, 0, nullptr);
        // Taken over before the checks, so that a converter that fails to start is freed as well.
        m_swr.reset(swr);
        if (err < 0 || swr_init(swr) < 0)
            return QStringLiteral("die Umrechnung der Tonproben startet nicht");
        // An encoder that accepts frames of any length reports 0 here.
        m_frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;
        return {};
    }

    //! Samples of a block whose time stamp is `ms` after the first picture.
    QString add(AVFormatContext *oc, qint64 ms, std::span<const std::uint8_t> alaw)
    {
        // The position in samples from the first picture: 20 ms gives 160, -5 ms gives -40. In the
        // second case a block of 160 samples loses its first 40, and the other 120 start at
        // position 0.
        const qint64 at = ms * kAudioRate / 1000;
        // Sound from before the first picture is left out.
        const std::size_t skip =
            at < 0 ? std::size_t(std::min<qint64>(-at, qint64(alaw.size()))) : 0;
        if (skip == alaw.size())
            return {};
        const qint64 first = std::max<qint64>(at, 0);
        // -1 means that no sound has arrived yet. The first block sets the origin, so a track
        // whose sound begins after the first picture keeps that delay in its time stamps.
        if (m_start < 0)
            m_start = first;
        // The position just after the last sample held. With `end` at 8000, a block at 9000 is
        // preceded by 1000 zero samples, while one at 8500 is within the 800 allowed and is
        // appended directly. A block that starts before `end` is appended there too, without
        // dropping samples.
        const qint64 end = m_start + qint64(m_pending.size());
        if (first > end + kAudioGapSamples) // lost sound: silence keeps the rest in step
            m_pending.resize(m_pending.size() + std::size_t(first - end), 0);
        for (std::size_t i = skip; i < alaw.size(); ++i)
            m_pending.push_back(hxvs::alawToLinear(alaw[i]));
        return drain(oc, false);
    }

    QString finish(AVFormatContext *oc) { return drain(oc, true); }

  private:
    // Encodes full frames and keeps the rest for the next call. With 2500 samples held and frames
    // of 1024, two frames go out, 452 samples stay and m_start moves on by 2048; with `last` set,
    // the 452 go out as a short final frame.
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
                return QStringLiteral("zu wenig Speicher");
            // Points straight into m_pending, which is why the used samples are counted in the
            // loop and erased only after it.
            const std::uint8_t *in[1] = {
                reinterpret_cast<const std::uint8_t *>(m_pending.data() + used)};
            // Both sides have the same rate, so n samples in must give n out; another count is
            // treated as an error.
            if (swr_convert(m_swr.get(), frame->data, n, in, n) != n)
                return QStringLiteral("die Umrechnung der Tonproben schlug fehl");
            // The encoder's time base is one sample, so the sample position is the time stamp.
            frame->pts = m_start + qint64(used);
            used += std::size_t(n);
            if (const QString e = send(oc, frame.get()); !e.isEmpty())
                return e;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(used));
        m_start += qint64(used);
        // A null frame tells the encoder to hand out what it still holds. It accepts no frames
        // after that, so finish() may be called only once.
        return last ? send(oc, nullptr) : QString();
    }

    // One frame in can give no packet or several, so packets are fetched until the encoder has
    // none left.
    QString send(AVFormatContext *oc, AVFrame *frame)
    {
        int err = avcodec_send_frame(m_ctx.get(), frame);
        if (err < 0)
            return QStringLiteral("AAC-Kodierer (%1)").arg(averror(err));
        std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
        while ((err = avcodec_receive_packet(m_ctx.get(), pkt.get())) >= 0) {
            av_packet_rescale_ts(pkt.get(), m_ctx->time_base, m_stream->time_base);
            pkt->stream_index = m_stream->index;
            // Takes over the packet's data and leaves `pkt` blank, so that the loop can fill it
            // again.
            err = av_interleaved_write_frame(oc, pkt.get());
            if (err < 0)
                return QStringLiteral("Fehler beim Schreiben (%1)").arg(averror(err));
        }
        // EAGAIN means that the encoder wants more input, EOF that it has been emptied after the
        // null frame. Both are the normal ends of the loop.
        return err == AVERROR(EAGAIN) || err == AVERROR_EOF
                   ? QString()
                   : QStringLiteral("AAC-Kodierer (%1)").arg(averror(err));
    }

    std::unique_ptr<AVCodecContext, CodecDeleter> m_ctx;
    std::unique_ptr<SwrContext, SwrDeleter> m_swr;
    // Belongs to the output context, so the track can be used only while that context lives.
    AVStream *m_stream = nullptr;
    int m_frameSize = 1024;
    std::vector<std::int16_t> m_pending; // decoded, not yet encoded
    qint64 m_start = -1;                 // sample position of m_pending[0]
};

// A view into the file's bytes, not a copy, so it is valid only as long as they are.
std::span<const std::uint8_t> payload(const std::span<const std::uint8_t> bytes,
                                      const hxvs::Block &b)
{
    return bytes.subspan(b.dataOffset, b.dataSize);
}

// What one walk over the file finds before anything is written.
struct Survey {
    std::size_t pictures = 0;
    hxvs::PictureSpan first;
    std::uint32_t videoStep = hxvs::kFallbackStepMs;
    bool sound = false;
    std::uint32_t firstSoundMs = 0;
    std::uint32_t soundStep = hxvs::kFallbackStepMs;
    std::int64_t videoEndMs = 0; // where the last picture ends, on the mended clock
    hxvs::State state = hxvs::State::NotContainer;
    std::size_t damagedStretches = 0, damagedBytes = 0, firstDamage = 0;
    std::size_t lostTail = 0, tailAt = 0;
};

Survey survey(MappedFile &in)
{
    const std::span<const std::uint8_t> bytes = in.bytes();
    Survey s;
    hxvs::Cursor c(bytes);
    hxvs::StepCounter video, sound;
    hxvs::walkPictures(
        c, bytes,
        [&](const hxvs::PictureSpan &p) {
            if (s.pictures++ == 0)
                s.first = p;
            video.add(p.timeMs);
            // Past what a camera writes the file is refused: no need to walk on.
            return s.pictures <= hxvs::kMaxPictures;
        },
        [&](const hxvs::Block &b) {
            if (b.dataSize == 0)
                return true;
            if (!s.sound)
                s.firstSoundMs = b.timeMs;
            s.sound = true;
            sound.add(b.timeMs);
            return true;
        },
        // Each block is read once here: its pages may go as soon as it is passed.
        [&](const hxvs::Block &b) { in.release(b.offset); });
    s.videoStep = video.median(hxvs::kFallbackStepMs);
    s.soundStep = sound.median(hxvs::kFallbackStepMs);
    s.state = c.state();
    s.damagedStretches = c.damagedStretches();
    s.damagedBytes = c.damagedBytes();
    s.firstDamage = c.firstDamage();
    s.lostTail = c.lostTail();
    s.tailAt = c.tailOffset();
    in.release(bytes.size());
    if (s.pictures == 0 || s.pictures > hxvs::kMaxPictures)
        return s;
    // The length on the mended clock, which needs the usual step first: a second walk, over
    // pictures only.
    hxvs::TimeMender clock(s.videoStep);
    const auto end = [&](std::int64_t ms) { s.videoEndMs = ms + s.videoStep; };
    hxvs::Cursor again(bytes);
    hxvs::walkPictures(
        again, bytes,
        [&](const hxvs::PictureSpan &p) {
            clock.push(p.timeMs, end);
            return true;
        },
        [](const hxvs::Block &) { return true; },
        [&](const hxvs::Block &b) { in.release(b.offset); });
    clock.finish(end);
    in.release(bytes.size());
    return s;
}

// avio over the temporary file's descriptor.
int writeOut(void *opaque, std::uint8_t *buf, int size)
{
    // avio expects the number of bytes taken or a negative error code.
    return static_cast<OutputFile *>(opaque)->write(buf, std::size_t(size)) ? size : AVERROR(EIO);
}

std::int64_t seekOut(void *opaque, std::int64_t offset, int whence)
{
    auto *f = static_cast<OutputFile *>(opaque);
    // With this flag avio asks for the size, and the position must not move.
    if (whence & AVSEEK_SIZE)
        return f->size();
    // The force flag is only a hint; without it, `whence` is a plain seek origin. Seeking is
    // needed because the .mp4 writer goes back to fill in sizes it learns only at the end.
    const std::int64_t r = f->seek(offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(EIO) : r;
}

struct Converted {
    QString error;
    int frames = 0;
    bool mended = false;
};

Converted write(OutputFile &out, hxvs::Codec codec, std::uint32_t headerWidth,
                std::uint32_t headerHeight, MappedFile &in, const Survey &sv,
                const std::atomic<bool> *cancel)
{
    const std::span<const std::uint8_t> bytes = in.bytes();
    Converted result;
    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw) {
        result.error = QStringLiteral("der .mp4-Schreiber fehlt");
        return result;
    }
    std::unique_ptr<AVFormatContext, OutputDeleter> oc(raw);

    AVStream *vst = avformat_new_stream(oc.get(), nullptr);
    if (!vst) {
        result.error = QStringLiteral("zu wenig Speicher");
        return result;
    }
    vst->time_base = kMillis;
    AVCodecParameters *par = vst->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec == hxvs::Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    // The parameter sets of the first key picture describe the stream for the .mp4 header;
    // its SPS gives the picture size, the file header's is only a fallback.
    std::vector<std::uint8_t> extra;
    std::uint32_t width = 0, height = 0;
    hxvs::eachVideoBlock(bytes, sv.first, [&](const hxvs::Block &b) {
        const auto p = payload(bytes, b);
        if (hxvs::classify(codec, p) != hxvs::Nal::ParameterSet)
            return;
        extra.insert(extra.end(), p.begin(), p.end());
        if (!width)
            hxvs::spsSize(codec, p, &width, &height);
    });
    if (extra.empty()) {
        result.error = QStringLiteral("das erste Schlüsselbild hat keine Parametersätze");
        return result;
    }
    if (!width && headerWidth > 0 && headerHeight > 0 && headerWidth <= 16384 &&
        headerHeight <= 16384) {
        width = headerWidth;
        height = headerHeight;
    }
    par->width = int(width);
    par->height = int(height);
    par->extradata =
        static_cast<std::uint8_t *>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) {
        result.error = QStringLiteral("zu wenig Speicher");
        return result;
    }
    par->extradata_size = int(extra.size());
    std::copy(extra.begin(), extra.end(), par->extradata);

    AudioTrack audio;
    if (sv.sound) {
        if (const QString e = audio.open(oc.get()); !e.isEmpty()) {
            result.error = e;
            return result;
        }
    }
    constexpr int kIoBytes = 256 * 1024;
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(kIoBytes));
    std::unique_ptr<AVIOContext, IoDeleter> io(
        ioBuffer ? avio_alloc_context(ioBuffer, kIoBytes, 1, &out, nullptr, writeOut, seekOut)
                 : nullptr);
    if (!io) {
        av_free(ioBuffer);
        result.error = QStringLiteral("zu wenig Speicher");
        return result;
    }
    oc->pb = io.get();
    oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    int err = avformat_write_header(oc.get(), nullptr);
    if (err < 0) {
        result.error = QStringLiteral("Fehler beim Schreiben des Kopfes (%1)").arg(averror(err));
        return result;
    }

    // The times come from the mended clock: pictures wait in `pictures` until the run of
    // equal time stamps they belong to has ended, sound blocks likewise in `sounds`.
    hxvs::TimeMender videoClock(sv.videoStep);
    hxvs::TimeMender soundClock(sv.soundStep);
    std::deque<hxvs::PictureSpan> pictures;
    std::deque<hxvs::Block> sounds;
    const qint64 soundShift = std::int32_t(sv.firstSoundMs - sv.first.timeMs);
    std::vector<std::uint8_t> au;
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    QString error;
    const auto writePicture = [&](std::int64_t ts) {
        const hxvs::PictureSpan p = pictures.front();
        pictures.pop_front();
        if (!error.isEmpty())
            return;
        au.clear();
        hxvs::eachVideoBlock(bytes, p, [&](const hxvs::Block &b) {
            const auto d = payload(bytes, b);
            au.insert(au.end(), d.begin(), d.end());
        });
        if (av_new_packet(pkt.get(), int(au.size())) < 0) {
            error = QStringLiteral("zu wenig Speicher");
            return;
        }
        std::copy(au.begin(), au.end(), pkt->data);
        pkt->pts = pkt->dts = av_rescale_q(ts, kMillis, vst->time_base);
        // The muxer takes each picture's length from the next one's time; the last one lasts
        // the usual step.
        pkt->duration = av_rescale_q(sv.videoStep, kMillis, vst->time_base);
        if (p.key)
            pkt->flags |= AV_PKT_FLAG_KEY;
        pkt->stream_index = vst->index;
        const int e = av_interleaved_write_frame(oc.get(), pkt.get());
        if (e < 0)
            error = QStringLiteral("Fehler beim Schreiben (%1)").arg(averror(e));
        else
            ++result.frames;
    };
    const auto writeSound = [&](std::int64_t ms) {
        const hxvs::Block b = sounds.front();
        sounds.pop_front();
        // The sound ends with the pictures: a sound clock that leaps on adds no silence.
        if (error.isEmpty() && ms + soundShift < sv.videoEndMs + 1000)
            error = audio.add(oc.get(), ms + soundShift, payload(bytes, b));
    };

    // What has been written is not read again; pictures and sound still waiting for their
    // times are.
    const auto releaseBefore = [&](std::size_t at) {
        if (!pictures.empty())
            at = std::min(at, pictures.front().start);
        if (!sounds.empty())
            at = std::min(at, sounds.front().offset);
        in.release(at);
    };
    hxvs::Cursor c(bytes);
    hxvs::walkPictures(
        c, bytes,
        [&](const hxvs::PictureSpan &p) {
            pictures.push_back(p);
            videoClock.push(p.timeMs, writePicture);
            return error.isEmpty() && !(cancel && cancel->load());
        },
        [&](const hxvs::Block &b) {
            if (!sv.sound || b.dataSize == 0)
                return true;
            sounds.push_back(b);
            soundClock.push(b.timeMs, writeSound);
            return error.isEmpty() && !(cancel && cancel->load());
        },
        [&](const hxvs::Block &b) { releaseBefore(b.offset); });
    if (cancel && cancel->load()) {
        result.error = QStringLiteral("abgebrochen");
        return result;
    }
    videoClock.finish(writePicture);
    if (sv.sound)
        soundClock.finish(writeSound);
    if (error.isEmpty() && sv.sound)
        error = audio.finish(oc.get());
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    result.mended = videoClock.mended() || soundClock.mended();
    err = av_write_trailer(oc.get());
    if (err >= 0) {
        avio_flush(io.get());
        err = io->error;
    }
    if (err < 0) {
        result.error = QStringLiteral("Fehler beim Schreiben (%1)").arg(averror(err));
        return result;
    }
    return result;
}

QString position(std::size_t bytes, std::size_t at)
{
    return QStringLiteral("%1 Bytes ab Position %2").arg(bytes).arg(at);
}

} // namespace

namespace
{

ConvertResult convert(const QString &source, const QString &target, const std::atomic<bool> *cancel)
{
    ConvertResult r;
    ffmpeg::quietLog();
    if (nameTaken(target)) {
        r.status = ConvertStatus::Exists;
        return r;
    }
    MappedFile in(source);
    if (!in.ok()) {
        r.reason = in.error();
        return r;
    }
    const std::span<const std::uint8_t> bytes = in.bytes();
    const hxvs::Cursor head(bytes);
    if (!head.container()) {
        r.reason = QStringLiteral("kein Kameravideo (kein HXVS/HXVT-Kopf)");
        return r;
    }
    const Survey sv = survey(in);
    if (sv.pictures == 0) {
        r.reason = QStringLiteral("kein vollständiges Bild");
        // Pictures left out as damage (too large, cut) are said, as in a file converted.
        if (sv.damagedStretches > 0)
            r.reason += QStringLiteral("; ") + position(sv.damagedBytes, sv.firstDamage) +
                        QStringLiteral(" beschädigt, übersprungen");
        return r;
    }
    // The .mp4 writer keeps an entry per picture until the file is whole: the bound keeps
    // that within what a day of recording takes.
    if (sv.pictures > hxvs::kMaxPictures) {
        r.reason = QStringLiteral("mehr als %1 Bilder in einer Datei, so viele schreibt keine "
                                  "Kamera")
                       .arg(hxvs::kMaxPictures);
        return r;
    }
    // So is a file longer than a day, whose sound the .mp4 writer would keep a table of.
    if (sv.videoEndMs > hxvs::kMaxDurationMs) {
        r.reason = QStringLiteral("länger als 24 Stunden, so lange nimmt keine Kamera in eine "
                                  "Datei auf");
        return r;
    }

    // Written in the target's folder under no name, named only when whole: a failed or
    // cancelled run leaves nothing, and a file that appeared meanwhile is not replaced.
    OutputFile part;
    if (!part.create(target, &r.reason))
        return r;
    const Converted c = write(part, head.codec(), head.width(), head.height(), in, sv, cancel);
    if (!c.error.isEmpty()) {
        r.reason = c.error;
        return r;
    }
    switch (part.commit(&r.reason)) {
    case OutputFile::Commit::Done:
        break;
    case OutputFile::Commit::Exists:
        r.status = ConvertStatus::Exists;
        r.reason.clear();
        return r;
    case OutputFile::Commit::Failed:
        return r;
    }
    r.frames = c.frames;
    r.clockMended = c.mended;
    r.lostBytes = qint64(sv.damagedBytes + sv.lostTail);
    if (sv.damagedStretches > 0)
        r.firstLostAt = qint64(sv.firstDamage);
    else if (sv.lostTail > 0)
        r.firstLostAt = qint64(sv.tailAt);
    r.cut = sv.state != hxvs::State::Complete || r.lostBytes > 0;
    r.status = r.lostBytes > 0 ? ConvertStatus::Partial : ConvertStatus::Converted;

    QStringList notes;
    if (r.cut)
        notes << QStringLiteral("%1 vollständige Bilder").arg(c.frames);
    if (c.mended)
        notes << QStringLiteral("Uhr der Kamera korrigiert");
    if (sv.damagedStretches > 0)
        notes << position(sv.damagedBytes, sv.firstDamage) +
                     (sv.damagedStretches > 1
                          ? QStringLiteral(" an %1 Stellen beschädigt, übersprungen")
                                .arg(sv.damagedStretches)
                          : QStringLiteral(" beschädigt, übersprungen"));
    if (sv.state == hxvs::State::Damaged)
        notes << position(sv.lostTail, sv.tailAt) + QStringLiteral(" beschädigt, übersprungen");
    else if (sv.state == hxvs::State::Truncated)
        notes << QStringLiteral("Datei endet mitten in einem Block, ") +
                     position(sv.lostTail, sv.tailAt) + QStringLiteral(" übersprungen");
    else if (sv.state == hxvs::State::NoIndex)
        notes << QStringLiteral("Datei endet ohne Index");
    r.reason = notes.join(QStringLiteral("; "));
    return r;
}

} // namespace

ConvertResult convertToMp4(const QString &source, const QString &target,
                           const std::atomic<bool> *cancel)
{
    // A file that still asks for more memory than there is fails alone; the temporary file goes
    // with the unwinding.
    try {
        return convert(source, target, cancel);
    } catch (const std::bad_alloc &) {
        ConvertResult r;
        r.reason = QStringLiteral("zu wenig Speicher");
        return r;
    }
}

} // namespace video
