#define CAMVIEWER_AV_DIRECT
#include "video/avapi.h"

#include <mutex>

namespace video::av
{

const Api *api()
{
    static const Api *const loaded = [] {
        static Api a;
        return load(a) ? &a : nullptr;
    }();
    return loaded;
}

bool ready()
{
    const Api *a = api();
    if (!a)
        return false;
    static std::once_flag once;
    std::call_once(once, [a] { a->av_log_set_level(AV_LOG_QUIET); });
    return true;
}

} // namespace video::av
