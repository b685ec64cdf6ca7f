/*
 * Makes camera files and H.264 streams for tests, and turns video into lists of time stamp and
 * picture hash that can be compared with each other. A clip comes from the simulator as a file, is
 * read into a byte vector, and may then be rewritten block by block through hxvs::Writer. A raw
 * stream, a camera file and an .mp4 each end up as a list of Frame, so a conversion can be checked
 * by comparing lists. The simulator and the decoding parts are compiled only when CAMSIM_EXE and
 * CAMVIEWER_VIDEO are defined.
 */
#pragma once
// Camera videos for the video tests: made by the simulator, read back, decoded for comparison.
#include "video/container/hxvs.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

#ifdef CAMVIEWER_VIDEO
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#endif

namespace videofixture
{

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened and a file of no bytes both give an empty vector, so a caller can't
// tell them apart.
inline Bytes readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

// Replaces whatever the file held, as WriteOnly truncates. True only if the open succeeds and the
// write takes the full byte count.
inline bool writeBytes(const QString &path, const Bytes &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char *>(bytes.data()),
                                                   qint64(bytes.size())) == qint64(bytes.size());
}

#ifdef CAMSIM_EXE
/// One hour of the simulated card (one .264 of 2 s) below `root`; returns the video's path.
inline QString cameraVideo(const QString &root, const QString &extra = {})
{
    QProcess p;
    // The date here is also the folder name searched below, so the two must change together.
    QStringList args{"--generate", "1",  "--generate-only", "--today", "20261217",
                     "--root",     root, "--hours",         "9-9",     "--pictures-per-hour",
                     "0"};
    if (!extra.isEmpty())
        args << "--video-types" << extra;
    p.start(QStringLiteral(CAMSIM_EXE), args);
    // A timeout, a failed start and a nonzero exit all give an empty string, as does a run that
    // leaves no file.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // entryList sorts by name, so with several files the first by name is returned.
    const QStringList found = QDir(root + "/20261217/record000").entryList(QDir::Files);
    return found.isEmpty() ? QString() : root + "/20261217/record000/" + found.first();
}
#endif

/// A camera file rebuilt from another one's blocks, with the time stamps `retime` gives.
template <typename Retime> Bytes rebuilt(const Bytes &source, Retime retime)
{
    const hxvs::File f = hxvs::read(source);
    hxvs::Writer w(f.width, f.height, f.codec);
    // Counts pictures, not blocks: consecutive video blocks with the same time are slices of one
    // picture and get the same number. Block times 0, 0, 40 give retime the picture numbers 0, 0,
    // 1. The start values make the first video block begin picture 0.
    int picture = -1;
    std::uint32_t lastVideoTime = ~0u;
    for (const hxvs::Block &b : f.blocks) {
        const std::span<const std::uint8_t> data(source.data() + b.dataOffset, b.dataSize);
        if (b.kind == hxvs::BlockKind::Video) {
            if (b.timeMs != lastVideoTime)
                ++picture;
            lastVideoTime = b.timeMs;
            // Only video gets a new time; audio blocks keep theirs, and the order of blocks stays
            // that of the source.
            w.video(retime(picture, b.timeMs), b.key(), data);
        } else {
            w.audio(b.timeMs, data);
        }
    }
    return w.take();
}

/// A camera file shaped as a hostile camera may deliver it: the first key picture of `clip`,
/// `slices` slices of 6 bytes that continue it (first_mb_in_slice not 0), then `pictures`
/// pictures of one 7-byte slice each, `stepMs` apart, and the rest of `clip` after them when
/// `rest` is set.
inline Bytes hostileFile(const Bytes &clip, std::size_t slices, std::size_t pictures,
                         bool rest = false, std::uint32_t stepMs = 40)
{
    const hxvs::File f = hxvs::read(clip);
    // The clip must hold at least one picture, since front() is used without a check.
    const std::vector<hxvs::Picture> pics = hxvs::pictures(f, clip);
    hxvs::Writer w(f.width, f.height);
    for (std::size_t i : pics.front().blocks)
        w.video(0, true, {clip.data() + f.blocks[i].dataOffset, f.blocks[i].dataSize});
    static constexpr std::uint8_t kSlice[] = {0, 0, 1, 0x41, 0x20, 0x02};
    // These slices share time 0 with the key picture, so they count as more of that picture and
    // not as new ones.
    for (std::size_t i = 0; i < slices; ++i)
        w.video(0, true, kSlice);
    static constexpr std::uint8_t kPicture[] = {0, 0, 0, 1, 0x41, 0x9a, 0x02};
    for (std::size_t i = 0; i < pictures; ++i)
        w.video(std::uint32_t(stepMs * (i + 1)), false, kPicture);
    if (!rest)
        return w.take();
    // The clip's later blocks, with its own times after those.
    const std::uint32_t shift = std::uint32_t(stepMs * (pictures + 1)) - pics.front().timeMs;
    // Starts behind the last block of the first key picture, which is already written; audio lying
    // between that picture's blocks is left out.
    for (std::size_t k = pics.front().blocks.back() + 1; k < f.blocks.size(); ++k) {
        const hxvs::Block &b = f.blocks[k];
        const std::span<const std::uint8_t> d(clip.data() + b.dataOffset, b.dataSize);
        if (b.kind == hxvs::BlockKind::Video)
            w.video(b.timeMs + shift, b.key(), d);
        else
            w.audio(b.timeMs + shift, d);
    }
    w.finish(0, {});
    return w.take();
}

/// Whether ffmpeg decodes the file without a single error (`-xerror`); the errors otherwise.
/// Empty without ffmpeg.
inline QString ffmpegErrors(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    if (!p.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not end");
    const QString errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // The exit code means nothing after a crash, so the exit status is checked first. Text on
    // stderr is returned even when ffmpeg exits with 0.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return errors.isEmpty() ? QStringLiteral("exit code %1").arg(p.exitCode()) : errors;
    return errors;
}

/// A raw H.264 stream made by ffmpeg: `frames` pictures of `size` at 25 a second, a key
/// frame every second, `slices` slices per picture. Empty without ffmpeg.
inline QByteArray encodedStream(int frames, int slices, const QString &size = "320x180")
{
    QProcess p;
    // The group length of 25 at 25 pictures a second gives the key frame every second: 50 frames
    // have them at 0 and 25. The yuv420p format is the plane layout hashFrame reads. The ultrafast
    // preset uses no B-frames, so pictures are stored in the order they are shown, which
    // decodeUnits relies on when it sets pts equal to dts.
    p.start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-nostdin",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=size=" + size + ":rate=25",
                                       "-frames:v",
                                       QString::number(frames),
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "ultrafast",
                                       "-g",
                                       "25",
                                       "-slices",
                                       QString::number(slices),
                                       "-threads",
                                       "1",
                                       "-f",
                                       "h264",
                                       "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

#ifdef CAMVIEWER_VIDEO
// One decoded picture; two are the same image when their hashes match, whichever container they
// came from.
struct Frame {
    qint64 ptsMs = 0;
    QByteArray hash; // of the decoded picture's planes
};

// Expects 8-bit planar 4:2:0: a full-size luma plane and two chroma planes of half size, rounded
// up, so 181 rows of luma go with 91 of chroma.
inline QByteArray hashFrame(const AVFrame *f)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? (f->height + 1) / 2 : f->height;
        const int width = plane ? (f->width + 1) / 2 : f->width;
        // Rows are hashed one at a time because linesize may exceed the width; the padding bytes
        // aren't part of the picture and would make equal pictures differ.
        for (int y = 0; y < rows; ++y)
            h.addData(QByteArrayView(f->data[plane] + qsizetype(y) * f->linesize[plane], width));
    }
    return h.result();
}

/// Decodes a stream fed as packets; `feed` gives (data, size, pts in ms) until it returns false.
template <typename Feed> QList<Frame> decode(AVCodecID id, Feed feed)
{
    QList<Frame> out;
    const AVCodec *codec = avcodec_find_decoder(id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // One packet may yield no picture or several, so this takes pictures until the decoder has
    // none ready.
    const auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            out << Frame{frame->pts, hashFrame(frame)};
            av_frame_unref(frame);
        }
    };
    // The packet is reused: feed must fill it afresh each time, and it is released after sending.
    while (feed(pkt)) {
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        receive();
    }
    // A null packet marks the end of the stream and makes the decoder hand out the pictures it
    // still holds; without it the last ones could be missing.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

/// The pictures of a raw stream's access units, decoded as the camera wrote them.
template <typename Units> QList<Frame> decodeUnits(const Units &units)
{
    qsizetype k = 0;
    return decode(AV_CODEC_ID_H264, [&](AVPacket *pkt) {
        if (k == units.size())
            return false;
        QByteArray au;
        // The units are joined as they are, so each must still carry its start code; the decoder
        // gets no separate parameter sets here.
        for (const QByteArray &nal : units[k].nals)
            au += nal;
        av_new_packet(pkt, int(au.size()));
        memcpy(pkt->data, au.constData(), size_t(au.size()));
        // The time stamp is the unit's index, so ptsMs holds 0, 1, 2 and not milliseconds for
        // these frames.
        pkt->pts = pkt->dts = k++;
        return true;
    });
}

/// The pictures of a camera file, decoded straight from its blocks.
inline QList<Frame> decodeCameraFile(const Bytes &bytes)
{
    const hxvs::File f = hxvs::read(bytes);
    const std::vector<hxvs::Picture> pics = hxvs::pictures(f, bytes);
    std::size_t k = 0;
    return decode(AV_CODEC_ID_H264, [&](AVPacket *pkt) {
        if (k == pics.size())
            return false;
        QByteArray au;
        // All slices of a picture go into one packet, as the decoder expects a whole picture per
        // packet.
        for (std::size_t i : pics[k].blocks)
            au.append(reinterpret_cast<const char *>(bytes.data() + f.blocks[i].dataOffset),
                      qsizetype(f.blocks[i].dataSize));
        av_new_packet(pkt, int(au.size()));
        memcpy(pkt->data, au.constData(), size_t(au.size()));
        // Times count from the first picture: 5000 and 5040 become 0 and 40. The signed 64-bit
        // type keeps a time before the first one negative instead of wrapping.
        pkt->pts = pkt->dts = qint64(pics[k].timeMs) - pics.front().timeMs;
        ++k;
        return true;
    });
}

struct Mp4 {
    QList<Frame> frames;
    // Taken from the packets in file order, whereas frames follows the decoder's output order.
    QList<qint64> videoPtsMs;
    int width = 0, height = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    int sampleRate = 0, channels = 0;
    double audioSeconds = 0;
};

/// What a player finds in an .mp4: its streams, and its pictures decoded.
inline Mp4 openMp4(const QString &path)
{
    Mp4 m;
    AVFormatContext *fc = nullptr;
    // On failure FFmpeg frees the context itself, so the untouched defaults can be returned
    // without cleanup.
    if (avformat_open_input(&fc, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return m;
    avformat_find_stream_info(fc, nullptr);
    int video = -1;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVCodecParameters *p = fc->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            // With several video streams the last one is described and decoded.
            video = int(i);
            m.videoCodec = p->codec_id;
            m.width = p->width;
            m.height = p->height;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            m.audioCodec = p->codec_id;
            m.sampleRate = p->sample_rate;
            m.channels = p->ch_layout.nb_channels;
            // The duration is in ticks of the stream's time base: 16000 ticks of 1/8000 make 2
            // seconds.
            m.audioSeconds = double(fc->streams[i]->duration) * av_q2d(fc->streams[i]->time_base);
        }
    }
    if (video >= 0) {
        const AVRational tb = fc->streams[video]->time_base;
        AVCodecParameters *par = fc->streams[video]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        // An .mp4 usually keeps the H.264 parameter sets in its header and not in the packets, so
        // they must reach the decoder before it is opened.
        avcodec_parameters_to_context(ctx, par);
        avcodec_open2(ctx, codec, nullptr);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        const auto receive = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                m.frames << Frame{av_rescale_q(frame->pts, tb, AVRational{1, 1000}),
                                  hashFrame(frame)};
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fc, pkt) >= 0) {
            if (pkt->stream_index == video) {
                // Converts ticks to milliseconds, rounded to the nearest: 3600 ticks of 1/90000
                // become 40.
                m.videoPtsMs << av_rescale_q(pkt->pts, tb, AVRational{1, 1000});
                avcodec_send_packet(ctx, pkt);
                receive();
            }
            // Runs for packets of other streams too, since each read hands over data that must be
            // released.
            av_packet_unref(pkt);
        }
        avcodec_send_packet(ctx, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&fc);
    return m;
}
#endif

} // namespace videofixture
