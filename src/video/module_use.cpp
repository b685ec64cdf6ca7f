// The calls of convert.h, firstframe.h and framesource.h, through the video module's table.
#include "video/convert.h"
#include "video/firstframe.h"
#include "video/framesource.h"
#include "video/module.h"

#include <QFileInfo>

namespace video
{

bool available()
{
    return videoModule() != nullptr;
}

void convertEach(const QStringList &files, int workers, const std::atomic<bool> *cancel,
                 const ConvertDone &done)
{
    // With the entry present, the module does the whole job, including the calls of done.
    if (const auto each = CAMVIEWER_VIDEO_ENTRY(videoModule(), convertEach))
        return each(files, workers, cancel, done);
    // No video support: every file fails with the reason, in order.
    ConvertResult r;
    r.reason = videoMissingReason();
    // Cancel is read before each file, so files after it get no call of done at all; a null cancel
    // means the loop runs to the end.
    for (qsizetype i = 0; i < files.size() && !(cancel && cancel->load()); ++i)
        done(i, mp4PathFor(files[i]), r);
}

bool hasFirstFrame(const QString &path)
{
#ifdef CAMVIEWER_VIDEO
    // Judged by the last suffix alone, in any case: "a.b.MP4" gives "mp4". The file is not opened
    // and the module not asked, so firstFrame() may still return a null image.
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("264") || ext == QLatin1String("avi") ||
           ext == QLatin1String("mp4");
#else
    Q_UNUSED(path);
    return false;
#endif
}

QImage firstFrame(const QString &path, const QSize &bound)
{
    const auto first = CAMVIEWER_VIDEO_ENTRY(videoModule(), firstFrame);
    return first ? first(path, bound) : QImage();
}

FrameSource::FrameSource(const QString &path)
{
    // Without the module d stays null, and the methods below then answer as for a source that has
    // nothing.
    if (const auto open = CAMVIEWER_VIDEO_ENTRY(videoModule(), openFrames))
        d.reset(open(path));
}

FrameSource::~FrameSource() = default;

bool FrameSource::ok() const
{
    return d && d->ok();
}

qint64 FrameSource::durationMs() const
{
    return d ? d->durationMs() : 0;
}

bool FrameSource::next(QImage *image, qint64 *ms, const QSize &bound)
{
    // When ok() is false, neither image nor ms is touched.
    return ok() && d->next(image, ms, bound);
}

void FrameSource::seek(qint64 ms)
{
    if (ok())
        d->seek(ms);
}

QByteArray FrameSource::sound() const
{
    return d ? d->sound() : QByteArray();
}

} // namespace video
