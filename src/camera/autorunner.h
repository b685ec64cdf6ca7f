#pragma once
// The unattended download without a window: the crawl chain over page fetchers, the download
// component, one line per day and camera.
#include "core/crawlchain.h"
#include "core/runlog.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class PageFetcher;
class WebCopy;

/// What a run without a window needs from the settings.
struct AutoRunSetup {
    AutoRunPlan plan;
    QString saveDir; // resolved, with its trailing separator
    CrawlOptions options;
    QString timeVon = QStringLiteral("08:00");
    QString timeBis = QStringLiteral("16:59");
    QString runLogPath;  // empty: no run log
    int connections = 1; // transfers open to the camera at once
};

/// The outcome of a run.
struct AutoRunSummary {
    int queued = 0;
    int stored = 0;
    int failed = 0;        // files, and days that could not be listed
    bool noCamera = false; // a camera could not be reached or refused the login
    QString lastDay;       // the day the run completed through
};

/// Runs the unattended chain once and reports each day by a line.
class AutoRunner final : public QObject
{
    Q_OBJECT
  public:
    /// Fetches every listing page through network (not owned); the files come over the
    /// download's own HTTP client.
    AutoRunner(const AutoRunSetup &setup, std::function<QDateTime()> now,
               QNetworkAccessManager *network, QObject *parent = nullptr);
    ~AutoRunner() override;

    /// Starts at once (no pause before the start: nobody waits for a window).
    void start();
    /// 0 all stored, 1 something failed, 2 a camera unreachable or its login refused.
    static int exitCode(const AutoRunSummary &summary);

  signals:
    void line(const QString &text);
    void finished(const AutoRunSummary &summary);

  private:
    void openCamera();
    void download();
    void downloadEnded();
    void indexError(int status);
    void report(RunReport r);

    AutoRunSetup m_setup;
    std::function<QDateTime()> m_now;
    ChainState m_state;
    QNetworkAccessManager *m_network;
    PageFetcher *m_index;
    PageFetcher *m_folder;
    CrawlChain *m_chain;
    WebCopy *m_copy;
    QStringList m_items; // the day's files that passed every test
    AutoRunSummary m_summary;
    QString m_runDay;          // day of the running download
    bool m_cardFailed = false; // the current camera's card could not be listed
};
