// Builds without FFmpeg's libraries: no video handling of its own.
#include "video/module.h"

namespace video
{

const VideoModule *videoModule()
{
    return nullptr;
}

QString videoMissingReason()
{
    return QStringLiteral("dieses Programm ist ohne eigene Videounterstützung gebaut");
}

} // namespace video
