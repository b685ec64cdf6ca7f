#pragma once
// What the video module's sources share: FFmpeg's headers and the functions behind the
// module's table (module.h). Only the module's sources include this.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "video/module.h"
#include "video/timelapse.h"

/// The largest picture a decoder of ours allocates: above any camera's 4K, far below the
/// 16384 x 16384 that a hostile SPS may declare (about 400 MB a frame).
inline constexpr int64_t kMaxDecodedPixels = 4096 * 4096;

namespace video::ffmpeg
{

//! Owners of FFmpeg's objects, for std::unique_ptr; an IO context goes with its buffer.
struct OutputDeleter {
    void operator()(AVFormatContext *c) const { avformat_free_context(c); }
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
struct IoDeleter {
    void operator()(AVIOContext *io) const
    {
        if (!io)
            return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

//! The module's table.
const VideoModule *table();

//! FFmpeg's own log is silenced (it would only repeat on the console what the callers report
//! as reasons); cheap after the first call.
void quietLog();

void convertEach(const QStringList &files, int workers, const std::atomic<bool> *cancel,
                 const ConvertDone &done);
QImage firstFrame(const QString &path, const QSize &bound);
FrameDecoder *openFrames(const QString &path);

} // namespace video::ffmpeg

namespace timelapse::ffmpeg
{

bool filmAvailable(QString *why);
Result writeFilm(const Plan &plan, const Look &look, const QString &target,
                 const std::atomic<bool> *cancel, const std::function<void(int, int)> &progress);

} // namespace timelapse::ffmpeg
