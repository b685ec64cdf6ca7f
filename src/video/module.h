#pragma once
// The program's own video handling lives in a module of its own (camviewer-video, built from
// the *_ffmpeg.cpp files), so that FFmpeg and the libraries behind it load the first time a
// video is needed, not at every start. The module hands out one table of entry points; the
// calls in convert.h, firstframe.h and framesource.h go through it. The program loads the
// module by its full path; tests, benchmarks and fuzz targets link the same sources directly.
// The module and the program come from the same build.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>

namespace timelapse
{
struct Plan;
struct Look;
struct Result;
} // namespace timelapse

namespace video
{

struct ConvertResult;

//! One video's pictures being decoded, as the module makes them (FrameSource's calls).
class FrameDecoder
{
  public:
    virtual ~FrameDecoder() = default;
    virtual bool ok() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual bool next(QImage *image, qint64 *ms, const QSize &bound) = 0;
    virtual void seek(qint64 ms) = 0;
    virtual QByteArray sound() const = 0;
};

using ConvertDone =
    std::function<void(qsizetype index, const QString &target, const ConvertResult &result)>;

//! The module's entry points. New ones are added at the end: `size` is sizeof(VideoModule) as
//! the module was built, and an entry lies beyond it in an older module.
struct VideoModule {
    std::size_t size = sizeof(VideoModule);
    //! convertEach() of convert.h.
    void (*convertEach)(const QStringList &files, int workers, const std::atomic<bool> *cancel,
                        const ConvertDone &done) = nullptr;
    //! firstFrame() of firstframe.h.
    QImage (*firstFrame)(const QString &path, const QSize &bound) = nullptr;
    //! A decoder for the file (the caller owns it); check its ok().
    FrameDecoder *(*openFrames)(const QString &path) = nullptr;
    //! available() and writeFilm() of timelapse.h.
    bool (*filmAvailable)(QString *why) = nullptr;
    timelapse::Result (*writeFilm)(const timelapse::Plan &plan, const timelapse::Look &look,
                                   const QString &target, const std::atomic<bool> *cancel,
                                   const std::function<void(int done, int total)> &progress) =
        nullptr;
};

//! Entry `name` of module table `m`, or nullptr when there is no table or it is older than
//! the entry.
#define CAMVIEWER_VIDEO_ENTRY(m, name)                                                             \
    ((m) && (m)->size >= offsetof(::video::VideoModule, name) + sizeof((m)->name) ? (m)->name      \
                                                                                  : nullptr)

//! The module's one exported function, camviewer_video_module: its table, for the life of the
//! process.
using VideoModuleEntry = const VideoModule *(*)();
inline constexpr char kVideoModuleEntry[] = "camviewer_video_module";

//! The module's file name in this build; empty when it has none (built without FFmpeg).
QString videoModuleName();
//! Where the program looks for the module, in this order: the folder of the program (the
//! build tree, the Windows folder), then the installed module folder relative to it.
QStringList videoModuleFolders(const QString &programFolder);
//! Loads the module from the first folder whose copy loads. Without one, nullptr, and *error
//! says why (not found, or why the copy found does not load).
const VideoModule *loadVideoModule(const QStringList &folders, QString *error);

//! The table this program uses: the module beside the running program, loaded on the first
//! call (any thread) and kept, or the sources linked in. nullptr without video support; why is
//! said once on stderr and by videoMissingReason().
const VideoModule *videoModule();
//! Why there is no video support, in German (for --convert and the summaries).
QString videoMissingReason();

} // namespace video
