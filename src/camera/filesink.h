#pragma once
// The file side of a download: the writer thread, the sinks that stream an answer into a
// temporary file, and the group commit that makes finished files durable and names them.
#include "httpfetch.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class QThreadPool;
namespace platform
{
class PendingFile;
}

/// Writes the bodies of the transfers into their files on a thread of its own, in the order
/// they arrive, so that the fetch thread goes on reading from the network while the disk takes
/// the bytes. At most kMaxQueued bytes wait; beyond that the fetch thread waits for the disk.
class BodyWriter final
{
  public:
    static constexpr qint64 kMaxQueued = 4 << 20;

    BodyWriter();
    ~BodyWriter();

    /// Runs task on the writer thread after every earlier one; bytes counts against the bound.
    void push(std::function<void()> task, qint64 bytes);

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::deque<std::pair<std::function<void()>, qint64>> m_tasks;
    qint64 m_queued = 0;
    bool m_stop = false;
    std::thread m_thread; // last: starts once the rest is there
};

/// Takes an accepted answer for the item's temporary file. The first kDirectBytes of an answer
/// whose file is open already go into it on the fetch thread itself: a write into the page cache
/// costs less than waking another thread, and most camera files are no larger. The rest goes to
/// the writer thread in hand-offs of at least kHandOffBytes (or the answer's end), so that the
/// fetch thread goes on reading while the disk takes a large file. The folder and the file are
/// made with the first byte when not opened ahead, so that a refused run leaves no empty day
/// folder behind.
class FileSink final : public HttpBodySink, public std::enable_shared_from_this<FileSink>
{
  public:
    /// Bytes written before their write-back to disk is started, while the file still arrives.
    static constexpr qint64 kWriteBackChunk = 8 << 20;
    /// Bytes of an answer written on the fetch thread, at most.
    static constexpr qint64 kDirectBytes = 256 << 10;
    /// Bytes gathered on the fetch thread before they are handed to the writer.
    static constexpr qint64 kHandOffBytes = 256 << 10;

    FileSink(const QString &dir, const QString &name, BodyWriter *writer);
    ~FileSink() override;

    bool write(const char *data, qsizetype size) override
    {
        return writeBytes(QByteArray(data, size));
    }
    // On the fetch thread.
    bool writeBytes(const QByteArray &bytes) override;
    // On the fetch thread: the answer is complete.
    void end() override;

    /// True when every byte of the ended answer is written already; else then runs on the
    /// writer thread once they are (not after discard()).
    bool whenWritten(std::function<void()> then);
    /// A byte could not be written (error() says why), or the file was dropped.
    bool failed() const { return m_failed; }

    /// Opens the temporary file ahead of the answer when the folder exists already; a
    /// temporary file has no name that anybody sees, so nothing shows until the answer is in.
    /// Making a file can take longer than a small file's transfer.
    void prepare();
    /// Makes the missing folder levels and opens the temporary file.
    bool open();
    bool isOpen() const;
    /// Bytes handed over by the fetch thread.
    qint64 received() const { return m_received; }
    QString error() const;
    QStringList createdDirs() const;
    platform::PendingFile *takeFile();
    /// Nothing of an unfinished file stays behind; bytes still on their way are dropped.
    void discard();

  private:
    void handOff();
    void writeNow(const QByteArray &bytes);
    void endNow();
    bool openLocked();

    // The fetch thread hands bytes over, the writer writes, a helper may open ahead, and
    // this object's owner looks at the outcome.
    mutable std::mutex m_mutex;
    QString m_dir;
    QString m_name;
    std::unique_ptr<platform::PendingFile> m_file;
    BodyWriter *m_writer;
    std::atomic<bool> m_failed{false}; // nothing more is written
    std::atomic<qint64> m_received{0};
    // The fetch thread's own: once a byte went to the writer, all later ones go there too, so
    // that they reach the file in order.
    bool m_viaWriter = false;
    std::vector<QByteArray> m_gathered; // for the writer's next hand-off
    qint64 m_gatheredBytes = 0;
    qint64 m_written = 0;
    qint64 m_writeBackFrom = 0; // first byte whose write-back has not been started
    bool m_ended = false;       // the ended answer's bytes are all written (or dropped)
    std::function<void()> m_whenWritten;
    QString m_error;
    QStringList m_createdDirs;
};

/// One finished file of a group commit and how its commit went.
struct CommitJob {
    int idx;
    platform::PendingFile *file;
    int syncError = 0;
    bool stored = false;
    QString error;
};

/// Flushes every file of the batch side by side on syncPool, then gives the durable ones their
/// names in queue order. Runs on a thread of its own; a name appears only once its bytes are on
/// disk.
void commitJobs(std::vector<CommitJob> &jobs, QThreadPool *syncPool);

/// A path in the form platform::PendingFile takes.
std::string pendingFilePath(const QString &path);
