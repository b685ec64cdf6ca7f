#pragma once
// Downloads a queue of files one after another into their target folders.
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVector>
#include <deque>
#include <utility>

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

/// How one item of a run ended.
struct WebCopyResult {
    enum Kind {
        Stored,       // the file exists under its name
        Refused,      // not the camera's address: no request was sent
        HttpError,    // the camera answered with a status of 300 or above
        Timeout,      // no byte arrived for the stall time-out
        TooSlow,      // the rate stayed below the floor for a whole window
        Incomplete,   // the connection ended before the announced length
        NetworkError, // no connection, or it broke off
        WriteError,   // the target could not be created, written or flushed
    };
    int idx = -1;
    Kind kind = Stored;
    int httpStatus = 0;
    QString name;   // the name the file is (or would have been) stored under
    QString detail; // the network's or file system's own words, for write and network errors

    bool stored() const { return kind == Stored; }
    /// The short reason shown to the user: "404", "Zeitüberschreitung", "Schreibfehler: ...".
    QString reason() const;
};
Q_DECLARE_METATYPE(WebCopyResult)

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

/// Whether a file URL may be fetched for the camera: http(s), no user information, and the
/// scheme, host and port of the camera URL (whose own user information does not count).
bool isCameraFileUrl(const QUrl &url, const QUrl &camera);

/// The rate of a growing byte count over the last few seconds.
class RecentRate final
{
  public:
    explicit RecentRate(qint64 windowMs = 3000) : m_windowMs(windowMs) {}
    /// The count stood at bytes at time atMs (times never go back).
    void add(qint64 atMs, qint64 bytes);
    /// Bytes per second over the window that ends at nowMs; 0 without two samples.
    double bytesPerSecond(qint64 nowMs) const;
    void clear() { m_samples.clear(); }

  private:
    qint64 m_windowMs;
    std::deque<std::pair<qint64, qint64>> m_samples; // (time, bytes)
};

/// Fetches its queue one item after another on the calling thread, streaming each file
/// into a temporary file that gets its final name only when the transfer is complete. Needs
/// no widgets: a progress dialog follows it through its signals.
class WebCopy final : public QObject
{
    Q_OBJECT
  public:
    /// A transfer that receives no byte for this long fails.
    static constexpr int kStallTimeoutMs = 60000;
    /// A transfer that receives fewer than kMinBytesPerSecond on average over a whole window
    /// of kMinRateWindowMs fails like a stalled one, so that a trickling camera cannot hold an
    /// unattended run for hours.
    static constexpr qint64 kMinBytesPerSecond = 1024;
    static constexpr int kMinRateWindowMs = 60000;
    /// Bytes written before their write-back to disk is started, while the file still arrives.
    static constexpr qint64 kWriteBackChunk = 8 << 20;

    /// Without a network manager it makes its own.
    explicit WebCopy(QObject *parent = nullptr, QNetworkAccessManager *network = nullptr);
    ~WebCopy() override;

    WebCopyItems Items;
    /// Sent as HTTP Basic authorization when both are non-empty, to the camera only.
    QString ProxyUserID;
    QString ProxyPassword;
    /// Whether a progress dialog is wanted for the next run (read by the dialog).
    bool ShowDialog = true;
    QString Agent = QStringLiteral("WebCopy");

    /// The camera the items come from (its composed URL; the user information is ignored).
    /// Items whose URL names another origin are refused without a request, and the
    /// credentials go to this origin only. Without a camera every item is refused.
    void setCameraUrl(const QString &cameraUrl) { m_camera = QUrl(cameraUrl); }

    /// Starts the run on the next turn of the event loop and returns at once; false (and
    /// nothing changes) while a run is active.
    bool ThreadExecute();
    bool isRunning() const { return m_running; }
    /// Stops the run: the current file is dropped, no further item is fetched.
    void cancel();
    bool wasCancelled() const { return m_cancelled; }
    /// The items of the current or last run reported so far, in queue order.
    const QVector<WebCopyResult> &results() const { return m_results; }

    /// Tests shorten the limits.
    void setStallTimeout(int ms) { m_stallMs = ms; }
    int stallTimeout() const { return m_stallMs; }
    void setRateFloor(qint64 bytesPerSecond, int windowMs)
    {
        m_minRate = bytesPerSecond;
        m_rateWindowMs = windowMs;
    }

  signals:
    /// The run begins with count items (before the first request).
    void runStarted(int count);
    /// Item idx (of count) is being fetched and will be stored as name.
    void fileStarted(int idx, int count, const QString &name);
    /// Bytes of the current file; total is -1 while unknown.
    void progress(qint64 received, qint64 total);
    /// Item idx ended; stored tells whether the file now exists under its name.
    void itemFinished(int idx, bool stored);
    /// The same moment, with the reason of a failure.
    void itemResult(const WebCopyResult &result);
    /// Item idx ended, stored or failed; not raised for a cancelled item.
    void OnFileDone(int idx);
    /// The run was cancelled.
    void OnCopyCancel();
    /// The run is over (all items, or cancelled).
    void runFinished();

  private:
    void startNext();
    void onReadyRead();
    bool openTarget();
    bool writeAvailable();
    void onFinished();
    void onStalled();
    void onRateCheck();
    void fail(WebCopyResult::Kind kind, const QString &detail = {});
    void endItem();
    void reportOutcomes();
    void endQueue();
    void finishRun();
    void dropReply();
    void removeEmptyCreatedDirs();

    QNetworkAccessManager *m_network;
    QUrl m_camera;
    QVector<WebCopyItem> m_queue; // the items of the current run
    QVector<WebCopyResult> m_results;
    int m_index = -1;
    bool m_running = false;
    bool m_cancelled = false;
    int m_stallMs = kStallTimeoutMs;
    qint64 m_minRate = kMinBytesPerSecond;
    int m_rateWindowMs = kMinRateWindowMs;
    qint64 m_received = 0;
    qint64 m_total = -1;
    qint64 m_windowBytes = 0;   // received since the last rate check
    qint64 m_writeBackFrom = 0; // first byte whose write-back has not been started
    bool m_queueDone = false;   // no further item starts; the run ends once all are reported
    WebCopyResult m_current;    // the item being fetched
    bool m_failed = false;      // the current item has failed, m_current says why
    QStringList m_createdDirs;  // folders this run made, to be removed if they stay empty

    /// An ended item waiting to be reported in queue order.
    struct Outcome {
        WebCopyResult result;
        QSaveFile *file; // being committed, or null
        bool ready;
    };
    std::deque<Outcome> m_outcomes;
    QThreadPool m_commitPool;
    QPointer<QNetworkReply> m_reply;
    QSaveFile *m_file = nullptr;
    QTimer *m_stallTimer;
    QTimer *m_rateTimer;
};
