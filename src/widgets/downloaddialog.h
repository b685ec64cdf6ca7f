#pragma once
// The progress dialog of a download run.
#include <QDialog>
#include <QElapsedTimer>
#include <QHash>

#include "camera/webcopy.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

/// Follows one run of a WebCopy: file n of m and its name, bytes, rate, time left and time
/// elapsed; below them the whole run: files and bytes done, time left. With several
/// transfers at once the file rows describe the one that reports its bytes, and the rate is
/// the sum over all. The file's time left is its own bytes left at its own rate; the run's is
/// the bytes left of its known sizes (RunSizes) at the run's rate (RunRate). One "Cancel"
/// button. Non-modal, stays on top, cannot be closed while the run
/// lasts and closes itself (and is deleted) when it ends.
class DownloadDialog final : public QDialog
{
    Q_OBJECT
  public:
    /// Many small files pass in a second: the labels change at most this often.
    static constexpr int kRefreshMs = 250;

    DownloadDialog(WebCopy *copy, QWidget *parent = nullptr);

    /// From now on every run of copy with ShowDialog set gets a dialog.
    static void attach(WebCopy *copy, QWidget *parent);

    /// "12 sec" or "3 minutes".
    static QString formatDuration(qint64 seconds);
    /// Bytes as B, KB or MB.
    static QString formatBytes(qint64 bytes);

    /// Escape and every other way of closing are refused while the run lasts.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void onFileStarted(int idx, int count, const QString &name);
    void onItemProgress(int idx, qint64 received, qint64 total);
    void onItemFinished(int idx);
    /// Shows the newest state now, or once the refresh interval since the last showing is up.
    void scheduleShow();
    void showNow();
    void refreshTimes();
    void onRunFinished();

    WebCopy *m_copy;
    QLabel *m_file;
    QLabel *m_progress;
    QProgressBar *m_bar;
    QLabel *m_rate;
    QLabel *m_timeLeft;
    QLabel *m_elapsed;
    QLabel *m_all; // files and bytes of the whole run
    QProgressBar *m_allBar;
    QLabel *m_allLeft;
    QPushButton *m_cancel;
    QTimer *m_clock;
    QTimer *m_refresh;     // the pending showing of file and progress
    QElapsedTimer m_shown; // since the last showing; invalid before the first
    QString m_fileText;    // what the file line is to show
    QElapsedTimer m_runTime;
    QHash<int, QString> m_names; // of the items started and not ended
    int m_shownIdx = -1;         // the item the file rows describe
    int m_filesDone = 0;
    int m_files = 0;
    qint64 m_fileBytes = 0; // bytes of the current file so far
    qint64 m_fileTotal = -1;
    RecentRate m_recentRate{3000}; // the rate shown: the last few seconds, not the run's average
    RecentRate m_fileRate{3000};   // of the file the rows describe, for its own time left
    RunRate m_runRate;             // of the whole run, for the time left for all
    bool m_running = true;
};
