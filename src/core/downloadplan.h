#pragma once
// Which ticked selection-list lines a download fetches, where they go and from which URL.
#include "MyTools.h"
#include "core/transfer.h"

#include <QSet>
#include <QString>
#include <QVector>
#include <functional>

/// True when a name from the camera can become one path segment below the save directory
/// (the transfer checks the names it stores under too).
bool isSafeSegment(const QString &name);

namespace downloadplan
{

/// One line of the selection list as the planner sees it.
struct PlanLine {
    QString text; // camera path, "/sd/YYYYMMDD/folder/name"
    bool ticked = false;
    qint64 bytes = -1;      // the size its folder page gives; -1: unknown
    qint64 bytesSlack = -1; // how exact bytes is (listing::FileItem::bytesSlack); -1: unknown
};

/// One file to fetch.
struct PlannedFile {
    int line = 0;           // index in the selection list
    QString url;            // file URL, in the listing's letter case
    QString dayFolder;      // characters 5-12 of the line
    QString targetDir;      // save directory + day folder, no trailing separator
    QString fileName;       // lower-case name the file is stored under
    qint64 bytes = -1;      // the line's size from its folder page; -1: unknown
    qint64 bytesSlack = -1; // how exact bytes is; -1: unknown (the download checks nothing)
};

/// What a download run is to do.
struct DownloadPlan {
    QVector<PlannedFile> files;
    QString lastDayFolder; // day of the last ticked safe line, queued or not; empty: none
    bool anyTicked = false;
};

/// Day folder of a camera path: characters 5-12.
QString dayFolderOf(const QString &line);
/// File name of a camera path: characters 24 to the end.
QString fileNameOf(const QString &line);
/// The file URL: address followed by the line, in the case they are written, with "http://" in
/// front when it holds no scheme (in any letter case).
QString fileUrl(const QString &address, const QString &line);
/// Where a camera's files go: the save folder (with its trailing separator), or for a camera
/// of an all-cameras run its folder of its own below it.
QString cameraFolder(const QString &saveDir, const QString &folder);
/// Lower-cased names of the files in a directory (empty when it does not exist).
QSet<QString> lowerCaseFileNames(const QString &dir);

/// Plans a download of the ticked lines into saveDir (with its trailing separator): lines
/// with unsafe names are skipped, and so are files already present in their day folder,
/// whose names are compared without regard to letter case, and a file named twice is queued
/// once. listDir is asked once per folder.
DownloadPlan
planDownload(const QVector<PlanLine> &lines, const QString &saveDir, const QString &address,
             const std::function<QSet<QString>(const QString &dir)> &listDir = lowerCaseFileNames);

/// A plan as the download component's queue.
struct DownloadQueue {
    QVector<WebCopyItem> items; // in plan order; the day folder is made when its first file arrives
    QString showDir;            // target folder of the last file; empty without files
    QString days;               // the queued day folders in order, joined by ","; without files
                                // the plan's last day folder
};

/// The queue that fetches the plan's files.
DownloadQueue queueOf(const DownloadPlan &plan);

} // namespace downloadplan
