#pragma once
// Turns a camera ".264" file into an ".mp4" beside it: the H.264 pictures copied unchanged with
// the time stamps of their blocks (mended where the camera's clock stalls, steps back or wraps),
// the A-law sound encoded to AAC.
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace video
{

//! Whether this program can decode and convert videos: it was built with FFmpeg's libraries
//! and its video module loads (which the first call tries).
bool available();

//! Partial: the .mp4 holds the good part of a file some of whose bytes were damaged or cut off.
enum class ConvertStatus { Converted, Partial, Exists, Failed };

struct ConvertResult {
    ConvertStatus status = ConvertStatus::Failed;
    QString reason;   //!< why it failed, or what was mended and lost (German)
    int frames = 0;   //!< pictures written
    bool cut = false; //!< the source ended early or was damaged; its complete frames were kept
    bool clockMended = false; //!< the camera's clock stalled, stepped back or wrapped
    qint64 lostBytes = 0;     //!< bytes of the source that held no block and were skipped
    qint64 firstLostAt = -1;  //!< where the first of them starts
};

//! The file's name with the extension ".mp4" (a name without one gets it appended).
QString mp4PathFor(const QString &path);

//! Converts `source` to `target`. An existing target is never overwritten; nothing is left
//! behind when the conversion fails or is cancelled. Part of the video module's sources: the
//! program converts through convertEach(), tests call it where they link those sources.
ConvertResult convertToMp4(const QString &source, const QString &target,
                           const std::atomic<bool> *cancel = nullptr);

//! One line for the command line and the summary: "converted: …", "converted with losses: …",
//! "skipped, exists: …", "failed: …: reason".
QString describe(const QString &source, const QString &target, const ConvertResult &result);

//! How many files convertEach() converts at once by default: one per core, at most 16 and at
//! most one per file.
int conversionWorkers(qsizetype files);

//! Converts every file to mp4PathFor() of it, up to `workers` at a time. `done` is called once
//! per converted or failed file, in the order of `files` (a file that shares its target with an
//! earlier one waits for it, and then finds the target there), never two calls at once, from
//! whichever thread finished the file that completes the order. After a cancel no further file
//! starts, the ones under way end as Failed, and `done` is not called for files never started.
//! Without video support every file fails with videoMissingReason().
void convertEach(const QStringList &files, int workers, const std::atomic<bool> *cancel,
                 const std::function<void(qsizetype index, const QString &target,
                                          const ConvertResult &result)> &done);

} // namespace video
