// FFmpeg linked as usual: the table holds the functions' own addresses.
#define CAMVIEWER_AV_DIRECT
#include "video/avapi.h"

namespace video::av
{

bool load(Api &api)
{
#define CAMVIEWER_AV_TAKE(name) api.name = &::name;
    CAMVIEWER_AV_FUNCTIONS(CAMVIEWER_AV_TAKE)
#undef CAMVIEWER_AV_TAKE
    return true;
}

} // namespace video::av
