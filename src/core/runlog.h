#pragma once
// What a download run did: the message after a run by hand, the status line after an unattended
// one, and the run log with one line per run.
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

struct WebCopyResult;

/// One download run as the user is told about it.
struct RunReport {
    QDateTime when;
    QString camera; // the camera's address without credentials
    QString day;    // YYYYMMDD; several days are joined by ","; empty: none
    bool automatic = false;
    bool cancelled = false;
    int queued = 0;
    int stored = 0;
    QVector<QPair<QString, QString>> failures; // file name, reason
    QString note; // why an unattended run stopped before its download ("Kamera nicht erreichbar")
    int foldersFailed = 0;       // folder pages that could not be read (named in failures)
    QStringList skipped;         // rows of the day listing that named no folder of the card
    bool listingFailed = false;  // the card's or the day's listing could not be read
    bool cameraUnusable = false; // the camera could not be reached or refused the login
    bool loginRefused = false;   // the camera refused the login (401)
};

/// What failed in a run: each file and folder page that failed, and the day itself when its
/// listing could not be read or the camera could not be used. Every count a user reads (the
/// day's line, the run log, the summary, the notifications) is this one.
int failedCount(const RunReport &report);
/// The first failure of a run: "name: reason", or why the day failed; empty when none.
QString firstFailureOf(const RunReport &report);

/// The totals of an unattended run over its days and cameras.
struct RunTotals {
    int queued = 0;
    int stored = 0;
    int failed = 0;
    bool noCamera = false;     // a camera could not be reached or refused the login, or it stalled
    bool loginRefused = false; // a camera refused the login
    QString firstFailure;      // the first failure's text; empty when nothing failed
    QStringList days;          // the days the run went through, "17.12.2026", in order
    QStringList cameras;       // their cameras, without credentials, in order
    void add(const RunReport &report);
};

/// The run log keeps to this size; its oldest lines go first.
constexpr qint64 kRunLogMaxBytes = 256 * 1024;
/// Failures listed by name in the message after a run by hand.
constexpr int kFailuresShown = 5;

/// Counts the run's stored files into the report and lists each failed one with its reason.
void addResults(RunReport &report, const QVector<WebCopyResult> &results);
/// The scheme, host, port and path of a camera URL, without user name and password.
QString cameraWithoutCredentials(const QString &cameraUrl);
/// "17.12.2026" for "20261217"; any other text as it is.
QString displayDay(const QString &stamp);
/// The message after a run started by hand in which an item failed; empty when none failed.
QString failureMessage(const RunReport &report);
/// The status line after an unattended run: "Automatischer Download 17.12.2026: ...".
QString autoStatusText(const RunReport &report);
/// The line the run without a window prints for a day: counts, and why it failed.
QString runLineText(const RunReport &report);
/// The run's line in the run log, without the line end.
QString runLogLine(const RunReport &report);
/// Where the run log lies: downloads.log in the per-user data folder.
QString defaultRunLogPath();
/// Appends a line to the log at path (folders are made as needed); when the file grows past
/// maxBytes only its newest lines are kept, about half of maxBytes. False when it cannot be
/// written.
bool appendRunLog(const QString &path, const QString &line, qint64 maxBytes = kRunLogMaxBytes);
