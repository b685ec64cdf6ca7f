// The video sources linked in (tests, benchmarks): the table without a module to load.
#include "video/ffmpeg.h"

namespace video
{

const VideoModule *videoModule()
{
    return ffmpeg::table();
}

QString videoMissingReason()
{
    return {};
}

} // namespace video
