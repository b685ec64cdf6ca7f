// Builds without FFmpeg's libraries: no conversion of its own.
#include "convert.h"

namespace video
{

bool available()
{
    return false;
}

ConvertResult convertToMp4(const QString &, const QString &, const std::atomic<bool> *)
{
    ConvertResult r;
    r.reason = QStringLiteral("dieses Programm ist ohne eigene Videounterstützung gebaut");
    return r;
}

} // namespace video

#include "firstframe.h"

namespace video
{

bool hasFirstFrame(const QString &)
{
    return false;
}
QImage firstFrame(const QString &, const QSize &)
{
    return {};
}

} // namespace video
