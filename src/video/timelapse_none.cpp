// Builds without FFmpeg's libraries: no films.
#include "timelapse.h"

namespace timelapse
{

bool available(QString *why)
{
    if (why)
        *why = QStringLiteral("dieses Programm ist ohne eigene Videounterstützung gebaut");
    return false;
}

Result writeFilm(const Plan &, const Look &, const QString &, const std::atomic<bool> *,
                 const std::function<void(int, int)> &)
{
    Result r;
    // The reason comes from available(), so that a refused film and a plain query give the user
    // the same text.
    available(&r.reason);
    return r;
}

} // namespace timelapse
