// FFmpeg loaded when a video is first needed: the program links this in place of the libraries.
#define CAMVIEWER_AV_DIRECT
#include "video/avapi.h"

#include <dlfcn.h>

#include <cstdio>
#include <iterator>

namespace video::av
{

namespace
{

#define CAMVIEWER_AV_STR2(x) #x
#define CAMVIEWER_AV_STR(x) CAMVIEWER_AV_STR2(x)
// The versions the program was built against, by their shared objects' names.
constexpr const char *kLibraries[] = {
    "libavutil.so." CAMVIEWER_AV_STR(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." CAMVIEWER_AV_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." CAMVIEWER_AV_STR(LIBAVFORMAT_VERSION_MAJOR),
    "libswresample.so." CAMVIEWER_AV_STR(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." CAMVIEWER_AV_STR(LIBSWSCALE_VERSION_MAJOR),
};

} // namespace

bool load(Api &api)
{
    void *handles[std::size(kLibraries)] = {};
    for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            std::fprintf(stderr, "camviewer: no video support: %s\n", dlerror());
            return false;
        }
    }
    const auto find = [&handles](const char *name) -> void * {
        for (void *h : handles)
            if (void *f = dlsym(h, name))
                return f;
        std::fprintf(stderr, "camviewer: no video support: %s missing\n", name);
        return nullptr;
    };
    bool all = true;
#define CAMVIEWER_AV_FIND(name)                                                                    \
    api.name = reinterpret_cast<decltype(api.name)>(find(#name));                                  \
    all = all && api.name;
    CAMVIEWER_AV_FUNCTIONS(CAMVIEWER_AV_FIND)
#undef CAMVIEWER_AV_FIND
    return all; // the libraries stay loaded: the program uses them until it ends
}

} // namespace video::av
