#pragma once
// One download operation under both drivers (the window and the run without a window): the
// plan from the ticked lines, the fill of the download component, the start, the one run
// report, and the day's outcome for the unattended run.
#include "core/crawlchain.h"
#include "core/downloadplan.h"
#include "core/runlog.h"
#include "core/runplan.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

class WebCopy;

/// Takes the chain's AutoDownload when it starts, fetches the ticked lines that are new, and
/// ends once in ended() with the run's report; a day of the unattended run then goes back to
/// the chain (dayDone) with its outcome. Pressed while the walk still goes on, the run takes
/// every file the walk adds and ends only after the walk.
class DayRun final : public QObject
{
    Q_OBJECT
  public:
    enum class Start {
        Started,      // the download runs; ended() follows at its end
        NothingNew,   // nothing ticked is new; ended() has been told
        NoSaveFolder, // no save folder; ended() has been told
        Busy,         // the download component runs already (a preview); nothing happened
    };

    /// lines gives the selection list as it stands (asked at the start and as the walk adds);
    /// now is the clock of the reports.
    DayRun(CrawlChain *chain, WebCopy *copy, std::function<QVector<downloadplan::PlanLine>()> lines,
           std::function<QDateTime()> now, QObject *parent = nullptr);

    /// A download operation: a run by hand fetches from typed, a day of the unattended run from
    /// the run's camera; saveDir is resolved with its trailing separator (empty: none given).
    Start start(const runplan::Camera &typed, const QString &saveDir);
    bool isRunning() const { return m_running; }
    /// Whether the current (or last) operation was one of the unattended run.
    bool automatic() const { return m_report.automatic; }
    /// The day folder of the last ticked safe line of the last operation; empty: none.
    QString lastDayFolder() const { return m_lastDayFolder; }
    /// The folder of the last file queued by the last operation; empty: none queued.
    QString showDir() const { return m_showDir; }
    /// Ticked lines with new files that the last run did not take.
    int tickedNotTaken() const;
    /// Cancels the running download; ended() follows once the files are let go.
    void cancel();
    /// Drops the running download at once (the window closes): no ended() follows; returns the
    /// run's report, cancelled.
    RunReport cutShort();

  signals:
    /// The operation ended: its report (counts, failures, cancelled) and how it started.
    void ended(const RunReport &report, DayRun::Start how);

  private:
    downloadplan::DownloadPlan plan() const;
    RunReport reportSoFar() const;
    void end(const RunReport &report, Start how, runplan::DayOutcome outcome);
    void takeNewFiles();
    void appendNewFiles();
    void walkEnded();
    void runFinished();

    CrawlChain *m_chain;
    WebCopy *m_copy;
    std::function<QVector<downloadplan::PlanLine>()> m_lines;
    std::function<QDateTime()> m_now;
    runplan::Camera m_camera;
    QString m_saveDir;
    RunReport m_report; // as the operation started
    bool m_chainDay = false;
    bool m_running = false;
    bool m_holding = false; // the walk still adds files to the running download
    QSet<QString> m_urls;   // the files the run queued
    QString m_lastDayFolder;
    QString m_showDir;
};
