#pragma once
// Retention cleanup: removes the day folders (YYYYMMDD) older than a number of days.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace cleanup
{

/// Outcome of one cleanup run.
struct CleanupResult {
    bool ran = false;           // false: the save directory was empty or missing
    QString cutoff;             // YYYYMMDD of the newest day that is removed
    int deleted = 0;            // files actually deleted
    QStringList removedFolders; // day folders removed (full paths)
    QStringList failedFiles;    // files that could not be deleted (full paths)
    QStringList skippedLinks;   // symbolic links left alone (full paths)
};

/// The newest day that goes: today minus days minus one, so today and the days before it stay.
QDate cleanupCutoff(const QDate &today, int days);

/// Whether the name is a day folder's: exactly eight digits.
bool isDayFolderName(const QString &name);

/// Deletes the files of every day folder below saveDir whose date is on or before the cut-off,
/// then removes the folders that became empty. Hidden entries and symbolic links are left alone,
/// subfolders of a day folder are not entered. Works on absolute paths only; removeFile is the
/// seam that deletes one file (QFile::remove when empty).
CleanupResult cleanOldDayFolders(const QString &saveDir, int days, const QDate &today,
                                 const std::function<bool(const QString &)> &removeFile = {});

} // namespace cleanup
