// The video module's one exported function (module.h).
#include "video/ffmpeg.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const video::VideoModule *camviewer_video_module()
{
    return video::ffmpeg::table();
}

static_assert(std::is_same_v<decltype(&camviewer_video_module), video::VideoModuleEntry>);
