// The program's video handling: the module beside the running program, loaded the first time
// a video is needed.
#include "video/module.h"

#include <QCoreApplication>

#include <cstdio>

namespace video
{

namespace
{

struct Loaded {
    const VideoModule *module = nullptr;
    QString error;
};

const Loaded &loaded()
{
    // Thread-safe: the gallery's workers may be the first to ask.
    static const Loaded once = [] {
        Loaded l;
        l.module =
            loadVideoModule(videoModuleFolders(QCoreApplication::applicationDirPath()), &l.error);
        if (!l.module)
            std::fprintf(stderr, "camviewer: no video support: %s\n", qPrintable(l.error));
        return l;
    }();
    return once;
}

} // namespace

const VideoModule *videoModule()
{
    return loaded().module;
}

QString videoMissingReason()
{
    const QString error = loaded().error;
    return error.isEmpty() ? QString()
                           : QStringLiteral("die eigene Videounterstützung fehlt (%1)").arg(error);
}

} // namespace video
