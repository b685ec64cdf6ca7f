// The video module's table over the FFmpeg sources.
#include "video/ffmpeg.h"

#include <mutex>

namespace video::ffmpeg
{

void quietLog()
{
    static std::once_flag once;
    // The level is FFmpeg's own global setting for the process, so setting it once is enough.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

const VideoModule *table()
{
    // Built on the first call, thread-safe as a function's static; the pointer stays valid for
    // later callers.
    static const VideoModule module = [] {
        quietLog();
        VideoModule m;
        m.convertEach = &ffmpeg::convertEach;
        m.firstFrame = &ffmpeg::firstFrame;
        m.openFrames = &ffmpeg::openFrames;
        m.filmAvailable = &timelapse::ffmpeg::filmAvailable;
        m.writeFilm = &timelapse::ffmpeg::writeFilm;
        return m;
    }();
    return &module;
}

} // namespace video::ffmpeg
