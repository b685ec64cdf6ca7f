#pragma once
// Downloads a queue of files one after another into their target folders.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <deque>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTimer;

/// One file to fetch.
struct WebCopyItem {
    QString URL;
    QString TargetDir;
    QString TargetFilename; // empty: the last segment of the URL
};

/// The download queue of a WebCopy.
class WebCopyItems final
{
  public:
    void Clear() { m_items.clear(); }
    /// Appends an empty item and returns it for filling in.
    WebCopyItem &Add()
    {
        m_items.push_back({});
        return m_items.back();
    }
    int count() const { return int(m_items.size()); }
    const WebCopyItem &at(int i) const { return m_items.at(i); }

  private:
    QVector<WebCopyItem> m_items;
};

/// Fetches its queue one item after another on the calling thread, streaming each file
/// into a temporary file that gets its final name only when the transfer is complete. Needs
/// no widgets: a progress dialog follows it through its signals.
class WebCopy final : public QObject
{
    Q_OBJECT
  public:
    /// Without a network manager it makes its own.
    explicit WebCopy(QObject *parent = nullptr, QNetworkAccessManager *network = nullptr);
    ~WebCopy() override;

    WebCopyItems Items;
    /// Sent as HTTP Basic authorization when both are non-empty.
    QString ProxyUserID;
    QString ProxyPassword;
    /// Whether a progress dialog is wanted for the next run (read by the dialog).
    bool ShowDialog = true;
    QString Agent = QStringLiteral("WebCopy");

    /// Starts the run on the next turn of the event loop and returns at once; false (and
    /// nothing changes) while a run is active.
    bool ThreadExecute();
    bool isRunning() const { return m_running; }
    /// Stops the run: the current file is dropped, no further item is fetched.
    void cancel();
    /// A transfer that receives no byte for this long counts as failed (default 60 s).
    void setStallTimeout(int ms) { m_stallMs = ms; }
    int stallTimeout() const { return m_stallMs; }

  signals:
    /// The run begins with count items (before the first request).
    void runStarted(int count);
    /// Item idx (of count) is being fetched and will be stored as name.
    void fileStarted(int idx, int count, const QString &name);
    /// Bytes of the current file; total is -1 while unknown.
    void progress(qint64 received, qint64 total);
    /// Item idx ended; stored tells whether the file now exists under its name.
    void itemFinished(int idx, bool stored);
    /// Item idx ended, stored or failed; not raised for a cancelled item.
    void OnFileDone(int idx);
    /// The run was cancelled.
    void OnCopyCancel();
    /// The run is over (all items, or cancelled).
    void runFinished();

  private:
    void startNext();
    void onReadyRead();
    bool writeAvailable();
    void onFinished();
    void onStalled();
    void endItem(bool stored);
    void reportOutcomes();
    void endQueue();
    void finishRun();
    void dropReply();

    QNetworkAccessManager *m_network;
    QVector<WebCopyItem> m_queue; // the items of the current run
    int m_index = -1;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_failed = false; // current item
    int m_stallMs = 60000;
    qint64 m_received = 0;
    qint64 m_total = -1;
    bool m_queueDone = false; // no further item starts; the run ends once all are reported

    /// An ended item waiting to be reported in queue order.
    struct Outcome {
        int idx;
        QSaveFile *file; // being committed, or null
        bool ready;
        bool stored;
    };
    std::deque<Outcome> m_outcomes;
    QThreadPool m_commitPool;
    QPointer<QNetworkReply> m_reply;
    QSaveFile *m_file = nullptr;
    QTimer *m_stallTimer;
};
