#pragma once
// The unattended download without a window: the crawl chain over page loaders, the download
// component, one line per day and camera.
#include "core/crawlchain.h"
#include "core/downloadplan.h"
#include "core/runlog.h"
#include "core/runplan.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class DayRun;
class QNetworkAccessManager;
class PageLoader;
class WebCopy;

/// The outcome of a run: its totals (the same ones the day lines, the run log and the
/// notification count), how far it came, and whether it was stopped.
struct AutoRunSummary {
    RunTotals totals;
    QString lastDay;      // the day the run completed through
    bool stopped = false; // ended from outside (stop()) before it was through
};

Q_DECLARE_METATYPE(AutoRunSummary)

/// Runs the unattended chain once and reports each day by a line.
class AutoRunner final : public QObject
{
    Q_OBJECT
  public:
    /// Fetches every listing page through network (not owned); the files come over the
    /// download's own HTTP client.
    AutoRunner(const runplan::Setup &setup, std::function<QDateTime()> now,
               QNetworkAccessManager *network, QObject *parent = nullptr);
    ~AutoRunner() override;

    /// Starts at once (no pause before the start: nobody waits for a window).
    void start();
    /// Ends the run early (a service stop): the download under way is cancelled, so only whole
    /// files stay; the current day is reported as stopped and not moved on, so the next run
    /// takes it again. finished() follows once the download has let go of its files.
    void stop();
    /// 0 all stored, 1 something failed or the run was stopped, 2 a camera unreachable or the
    /// run stalled, 4 a camera refused the login (not tried again by the user service).
    static int exitCode(const AutoRunSummary &summary);

    CrawlChain *chain() const { return m_chain; }
    PageLoader *indexPage() const { return m_index; }
    PageLoader *folderPage() const { return m_folder; }
    WebCopy *download() const { return m_copy; }

  signals:
    void line(const QString &text);
    /// The stored last day may move on (after each completed day).
    void lastDayAdvanced(const QString &day);
    /// The camera with this folder completed through day (an all-cameras run).
    void cameraDayAdvanced(const QString &folder, const QString &day);
    void finished(const AutoRunSummary &summary);
    /// Files of a day were stored into this folder.
    void filesStored(const QString &dayFolder);

  private:
    void openCamera();
    void startDownload();
    void report(const RunReport &r);
    void finish();

    runplan::Setup m_setup;
    std::function<QDateTime()> m_now;
    PageLoader *m_index;
    PageLoader *m_folder;
    CrawlChain *m_chain;
    WebCopy *m_copy;
    DayRun *m_dayRun;
    QVector<downloadplan::PlanLine> m_items; // the day's files that passed every test
    AutoRunSummary m_summary;
    bool m_stopping = false;
    bool m_finished = false;
};
