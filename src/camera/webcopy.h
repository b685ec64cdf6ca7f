#pragma once
// Downloads a queue of files one after another into their target folders.
#include "core/transfer.h"
#include "filesink.h"
#include "runfigures.h"

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class HttpFetch;
struct HttpFetchResult;
namespace platform
{
class PendingFile;
}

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

/// Fetches its queue one item after another or a few at a time, streaming each file into a
/// temporary file that gets its final name only when the transfer is complete and flushed.
/// Files that end while a flush is under way are flushed together in the next batch (group
/// commit): each one's data side by side, then the renames in queue order.
/// The transfers run on a thread of their own over kept-alive connections, and the bytes go
/// into the files on another one, so that the network is read while the disk writes; the calling
/// thread sees a report per item and a few progress signals a second. Items are reported
/// in queue order whatever order they end in. Needs no widgets: a progress dialog follows it
/// through its signals.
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
    static constexpr qint64 kWriteBackChunk = FileSink::kWriteBackChunk;
    /// Transfers open to the camera at the same time, at most.
    static constexpr int kMaxConnections = 4;
    /// Files of one group commit flushed to disk side by side (each thread mostly waits for the
    /// disk; more flushes at once let the disk take them in fewer cache flushes).
    static constexpr int kSyncThreads = 16;

    /// Transfers handed to the fetch thread per connection, the one under way included, plus
    /// kRefill: the ones behind it go out the moment an answer is in, without waiting for this
    /// thread.
    static constexpr int kLookahead = 8;
    /// New transfers are handed over only once this many have left the fetch thread, together:
    /// the fetch thread and the helpers that open the files are woken once for several files,
    /// and at least kLookahead still wait on each connection.
    static constexpr int kRefill = 8;
    /// Files each helper opens per hand-off, at least (the first hand-off of a run is spread
    /// over all kOpenThreads).
    static constexpr int kOpenBatch = 4;

    /// Temporary files opened ahead side by side: making a file can take longer than a small
    /// file's transfer (the file system searches for a free entry).
    static constexpr int kOpenThreads = 4;

    /// How often the progress of the file started last is told, at most.
    static constexpr int kProgressMs = 100;

    explicit WebCopy(QObject *parent = nullptr);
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

    /// How many transfers a run keeps open to the camera at once (1 to kMaxConnections; others
    /// are clamped), each on a connection of its own; behind each wait the next few requests
    /// (kLookahead).
    /// Read when a run starts.
    void setConnections(int n) { m_connections = qBound(1, n, kMaxConnections); }
    int connections() const { return m_connections; }

    /// Starts the run on the next turn of the event loop and returns at once; false (and
    /// nothing changes) while a run is active.
    bool ThreadExecute();
    bool isRunning() const { return m_running; }
    /// Adds an item to the running queue (and to Items) while its end is not reached; false
    /// when no run takes it any more. A held run takes items until closeQueue().
    bool append(const WebCopyItem &item);
    /// Holds the running queue open (call after ThreadExecute()): when every item is done the
    /// run waits for append()ed ones, which start as they come, instead of ending.
    void holdOpen();
    /// No more items will come: a held run ends once its queue is done, on the next turn of the
    /// event loop when it is done already.
    void closeQueue();
    bool isHeld() const { return m_held; }
    /// Stops the run: the files being fetched are dropped, no further item is fetched.
    void cancel();
    bool wasCancelled() const { return m_cancelled; }
    /// The items of the current or last run reported so far, in queue order.
    const QVector<WebCopyResult> &results() const { return m_results; }
    /// Bytes received in the current or last run, over all its files.
    qint64 receivedBytes() const { return m_runBytes; }
    /// Bytes received in the current run so far: the ended files and the ones under way.
    qint64 bytesSoFar() const;
    /// The sizes of the current run's items, as far as they are known; the lengths of the
    /// answers under way are taken in with each progress tick.
    const RunSizes &sizes() const { return m_sizes; }

    /// Tests shorten the limits.
    void setStallTimeout(int ms) { m_stallMs = ms; }
    void setRateFloor(qint64 bytesPerSecond, int windowMs)
    {
        m_minRate = bytesPerSecond;
        m_rateWindowMs = windowMs;
    }

  signals:
    /// The run begins with count items (before the first request).
    void runStarted(int count);
    /// Item idx (of count) is being fetched, or is next in line for a connection, and will be
    /// stored as name. Items start in queue order.
    void fileStarted(int idx, int count, const QString &name);
    /// Bytes of the file started last that is still being fetched, a few times a second and
    /// when it ends; total is -1 while unknown.
    void progress(qint64 received, qint64 total);
    /// The same for item idx, so that a name can go with its bytes.
    void itemProgress(int idx, qint64 received, qint64 total);
    /// The running queue now holds count items.
    void queueGrown(int count);
    /// Item idx ended; stored tells whether the file now exists under its name.
    void itemFinished(int idx, bool stored);
    /// Item idx ended, stored or failed; not raised for a cancelled item.
    void OnFileDone(int idx);
    /// The run was cancelled.
    void OnCopyCancel();
    /// The run is over (all items, or cancelled).
    void runFinished();

  private:
    struct Transfer;
    struct Outcome;
    void scheduleStart();
    void startNext();
    void startItems();
    void prepareFiles();
    bool startItem(int idx, const QString &key);
    Outcome &outcome(int idx);
    void onFetched(quint64 id, const HttpFetchResult &r);
    void onFinished(Transfer *t, const HttpFetchResult &r);
    void onWritten(Transfer *t, const HttpFetchResult &r);
    void tellProgress();
    Transfer *newestSent() const;
    void onStallCheck(Transfer *t);
    void onRateCheck(Transfer *t);
    void endItem(Transfer *t);
    void releaseTransfer(Transfer *t);
    void commitBatch();
    void reportOutcomes();
    void endQueue();
    void finishRun();
    void removeEmptyCreatedDirs();

    HttpFetch *m_fetch;
    std::unique_ptr<BodyWriter> m_writer; // writes the bodies into their files
    QTimer m_progressTimer;
    QUrl m_camera;
    QVector<WebCopyItem> m_queue; // the items of the current run
    QVector<WebCopyResult> m_results;
    int m_next = 0; // the next item to start
    int m_connections = 1;
    int m_runConnections = 1; // as it was when the run started
    bool m_running = false;
    bool m_cancelled = false;
    bool m_startPending = false;
    int m_stallMs = kStallTimeoutMs;
    qint64 m_minRate = kMinBytesPerSecond;
    int m_rateWindowMs = kMinRateWindowMs;
    qint64 m_runBytes = 0;
    bool m_queueDone = false; // no further item starts; the run ends once all are reported
    bool m_held = false;      // a drained queue waits for more items (holdOpen)
    RunSizes m_sizes;
    QStringList m_createdDirs; // folders this run made, to be removed if they stay empty
    QSet<QString> m_sweptDirs; // target folders whose leftover hidden files were removed

    /// The transfers under way, oldest first.
    std::deque<Transfer *> m_active;
    std::vector<Transfer *> m_retired; // ended, freed on the next start

    /// A started item waiting to be reported in queue order.
    struct Outcome {
        WebCopyResult result;
        platform::PendingFile *file = nullptr; // being committed, or null
        bool ready = false;
        bool dropped = false; // cancelled: never reported
    };
    std::deque<Outcome> m_outcomes; // items m_firstOutcome, m_firstOutcome + 1, ...
    int m_firstOutcome = 0;

    /// Finished files waiting for the next group commit, in queue order.
    std::vector<std::pair<int, platform::PendingFile *>> m_toCommit;
    bool m_committing = false; // a batch is being flushed and renamed
    QThreadPool m_syncPool;    // flushes the files of a batch side by side
    QThreadPool m_batchPool;   // one thread: drives a batch, renames in queue order
    QThreadPool m_openPool;    // opens the temporary files of the requests that wait
    std::vector<std::shared_ptr<FileSink>> m_toPrepare; // started since the last hand-off
};
