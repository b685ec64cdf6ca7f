#pragma once
// FFmpeg's own log would only repeat, on the console, what the callers report as reasons.
extern "C" {
#include <libavutil/log.h>
}
#include <mutex>

namespace video
{

inline void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace video
