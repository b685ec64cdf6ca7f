// The film's calls of timelapse.h, through the video module's table.
#include "video/module.h"
#include "video/timelapse.h"

namespace timelapse
{

bool available(QString *why)
{
    const video::VideoModule *module = video::videoModule();
    // With no entry in the table the reason depends on the module: one that is loaded lacks films,
    // and without one the video module's own reason for being missing is passed on.
    if (const auto filmAvailable = CAMVIEWER_VIDEO_ENTRY(module, filmAvailable))
        return filmAvailable(why);
    if (why)
        *why = module ? QStringLiteral("die eigene Videounterstützung kann keine Filme machen")
                      : video::videoMissingReason();
    return false;
}

Result writeFilm(const Plan &plan, const Look &look, const QString &target,
                 const std::atomic<bool> *cancel, const std::function<void(int, int)> &progress)
{
    if (const auto write = CAMVIEWER_VIDEO_ENTRY(video::videoModule(), writeFilm))
        return write(plan, look, target, cancel, progress);
    Result r;
    // Nothing is written here; the result only carries available()'s reason.
    available(&r.reason);
    return r;
}

} // namespace timelapse
