#pragma once
// What an unattended run covers and the rules both of its drivers (the window and the command
// line) follow: which days, which cameras, how a day ended, how far the stored day moves.
#include "settings.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

struct RunReport;

namespace runplan
{

/// One camera of an unattended run.
struct Camera {
    QString address;
    QString user;
    QString password;
    QString folder; // below the save folder; empty: the save folder itself
    // YYYYMMDD this camera last completed through; empty: the plan's lastDay. Initialised here
    // so that a camera given by its first four members needs nothing for it.
    QString lastDay = {};
};

/// What an unattended run covers.
struct Plan {
    QList<Camera> cameras;
    bool catchUp = false; // every day after lastDay the card lists, not yesterday only
    QString lastDay;      // YYYYMMDD of the last completed run; empty: none
};

/// What the parses let through besides the hour window.
struct CrawlOptions {
    bool pictures = true;
    bool videos = true;
    int step = 2; // below 1 counts as 1
};

/// A run as the settings describe it.
struct Setup {
    Plan plan;
    QString saveDir; // resolved, with its trailing separator
    CrawlOptions options;
    QString timeVon = QStringLiteral("08:00");
    QString timeBis = QStringLiteral("16:59");
    QString runLogPath;  // empty: no run log
    int connections = 1; // transfers open to the camera at once
};

/// How a day's download ended.
enum class DayOutcome { Stored, Failed, Cancelled };

/// The day folders (YYYYMMDD) the card's root listing links to, oldest first, no duplicates.
QStringList cardDays(const QString &rootSource);
/// The days to fetch: with a valid lastDay, the listed days after it up to yesterday; without
/// one, or with one after yesterday (clockFault), yesterday only.
QStringList daysToFetch(const QStringList &cardDays, const QString &lastDay,
                        const QString &yesterday);
/// Whether the stored last day is a valid day after yesterday: the clock was set ahead when it
/// was stored. Such a day counts as none.
bool clockFault(const QString &lastDay, const QString &yesterday);
/// The note for the status line and the run log when clockFault holds for lastDay.
QString clockFaultNote(const QString &lastDay);
/// The day a camera's days to fetch start after: its own lastDay when that is a day, else the
/// plan's.
QString startDay(const Plan &plan, int camera);
/// Sets each camera's lastDay from days (folder -> YYYYMMDD, as settings::readCameraDays gives
/// them; folders match regardless of letter case, as the settings file's keys do). A camera
/// without an entry gets none, so it starts from the plan's lastDay; a camera without a folder
/// (the typed one) is left as it is.
void applyCameraDays(Plan &plan, const QMap<QString, QString> &days);
/// A folder name for a camera address: scheme, user information and path dropped, every
/// character other than a letter, digit, '.' or '-' made '_'.
QString cameraFolderName(const QString &address);
/// The cameras of the camera list's rows (the first row is the header), each with its folder:
/// rows without an address are skipped, and a camera whose folder is taken already is the
/// same camera listed twice.
QList<Camera> listedCameras(const QList<QStringList> &rows);

/// The hour window as the end picker keeps it: an end before the start is raised to the
/// start, and the end always takes the whole hour ("HH:59").
QPair<QString, QString> hourWindow(const QString &timeVon, const QString &timeBis);
/// The run the settings values describe (the cameras are the caller's: typed or listed).
Setup setupFromSettings(const settings::Values &values, const QString &programDir);

/// Why the card or a day could not be listed, by the HTTP status (0: no answer).
QString indexFailureNote(int status);
/// Why the card's own listing could not be read: as for a day, but a 404 is a server without
/// the card's folder, not a day without recordings.
QString cardFailureNote(int status);
/// Whether such a failure means the camera as a whole cannot be used (unreachable, login).
bool cameraUnusable(int status);

/// Why a listing page failed, as the day's line and the run log say it: by the status, with the
/// page loader's own reason where the status alone would hide it (a redirect that was not
/// followed, an answer that is no page, why no answer came).
struct PageFailure {
    QString note;
    int status = 0;        // the status the rules above go by (0: no usable answer)
    bool unusable = false; // the camera as a whole (cameraUnusable)
};
/// httpError: whether an HTTP status of 400 or above (or a redirect not followed) ended the load;
/// otherwise `status` is whatever the camera answered before the load was given up (0: none).
PageFailure pageFailure(bool httpError, int status, const QString &reason, bool card);
/// How a day ended, by its report: cancelled, failed (a file, a folder page or the day's
/// listing), or stored.
DayOutcome dayOutcomeOf(const RunReport &report);

/// How far the stored last days may move while a run goes on: each camera has a mark, its own
/// stored day; its days count in order, each stored day moves its mark, the first day that did
/// not complete stops it. The plan's stored day is the least mark over all cameras, never
/// earlier than the day read. A start day that is no day, or one after yesterday (clockFault),
/// counts as none: the mark then moves to the first day stored, back if need be, and the plan's
/// day may go below such a day read.
class RunProgress final
{
  public:
    RunProgress() = default;
    /// Every one of cameras starts at lastDay.
    RunProgress(const QString &lastDay, const QString &yesterday, int cameras);
    /// Each camera of plan starts at startDay(plan, camera).
    RunProgress(const Plan &plan, const QString &yesterday);
    /// Day of camera completed.
    void dayStored(int camera, const QString &day);
    /// A day of camera did not complete (failed, or had no folder): its mark stays.
    void dayHeld(int camera);
    /// Every day of camera ended and all completed: its mark moves to yesterday.
    void cameraDone(int camera);
    /// The day camera's own stored day moves to now; empty while it has none (its start day
    /// was no day or a clock fault, and nothing was stored since).
    QString mark(int camera) const;
    /// The day the plan's stored last day moves to now.
    QString through() const;

  private:
    void start(const QStringList &days);

    QString m_lastDay;
    QString m_floor; // through() goes no lower; empty when the day read was none or ahead
    QString m_yesterday;
    QStringList m_marks;
    QList<bool> m_held;
};

} // namespace runplan
