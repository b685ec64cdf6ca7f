#include "filesink.h"

#include "platform/filepath.h"
#include "platform/pendingfile.h"
#include "platform/writeback.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <limits>

namespace
{

QString errorText(int code)
{
    return QString::fromLocal8Bit(platform::PendingFile::errorText(code));
}

} // namespace

std::string pendingFilePath(const QString &path)
{
    return platform::systemPath(path.toStdString());
}

BodyWriter::BodyWriter() : m_thread([this] { run(); }) {}

BodyWriter::~BodyWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_tasks.clear(); // files that never end are dropped by their owners
        m_queued = 0;
    }
    m_wake.notify_all();
    m_room.notify_all();
    m_thread.join();
}

void BodyWriter::push(std::function<void()> task, qint64 bytes)
{
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [&] { return m_stop || m_queued == 0 || m_queued + bytes <= kMaxQueued; });
    if (m_stop)
        return;
    m_tasks.push_back({std::move(task), bytes});
    m_queued += bytes;
    lock.unlock();
    m_wake.notify_one();
}

void BodyWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        if (m_stop)
            return;
        auto [task, bytes] = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // its sink may go with it, outside the lock
        lock.lock();
        m_queued -= bytes;
        m_room.notify_all();
    }
}

FileSink::FileSink(const QString &dir, const QString &name, BodyWriter *writer)
    : m_dir(dir), m_name(name), m_file(std::make_unique<platform::PendingFile>()), m_writer(writer)
{
}

FileSink::~FileSink()
{
    discard();
}

bool FileSink::writeBytes(const QByteArray &bytes)
{
    if (m_failed)
        return false; // the writer found an error; it says which
    const qint64 before = m_received;
    m_received += bytes.size();
    if (!m_viaWriter && before + bytes.size() <= kDirectBytes) {
        std::unique_lock lock(m_mutex);
        if (m_file && m_file->isOpen()) {
            lock.unlock();
            writeNow(bytes);
            return !m_failed;
        }
    }
    m_viaWriter = true;
    m_gathered.push_back(bytes);
    m_gatheredBytes += bytes.size();
    if (m_gatheredBytes >= kHandOffBytes)
        handOff();
    return true;
}

void FileSink::handOff()
{
    if (m_gathered.empty())
        return;
    const qint64 bytes = m_gatheredBytes;
    m_writer->push(
        [self = shared_from_this(), blocks = std::move(m_gathered)] {
            for (const QByteArray &block : blocks)
                self->writeNow(block);
        },
        bytes);
    m_gathered.clear();
    m_gatheredBytes = 0;
}

void FileSink::end()
{
    if (!m_viaWriter) {
        endNow(); // every byte is in the file already
        return;
    }
    handOff();
    m_writer->push([self = shared_from_this()] { self->endNow(); }, 0);
}

bool FileSink::whenWritten(std::function<void()> then)
{
    std::lock_guard lock(m_mutex);
    if (!m_ended)
        m_whenWritten = std::move(then);
    return m_ended;
}

void FileSink::prepare()
{
    std::lock_guard lock(m_mutex);
    if (m_file && !m_file->isOpen() && QFileInfo(m_dir).isDir())
        openLocked();
}

bool FileSink::open()
{
    std::lock_guard lock(m_mutex);
    return m_file && (m_file->isOpen() || openLocked());
}

bool FileSink::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_file && m_file->isOpen();
}

QString FileSink::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QStringList FileSink::createdDirs() const
{
    std::lock_guard lock(m_mutex);
    return m_createdDirs;
}

platform::PendingFile *FileSink::takeFile()
{
    std::lock_guard lock(m_mutex);
    return m_file.release();
}

void FileSink::discard()
{
    std::lock_guard lock(m_mutex);
    m_failed = true;
    m_whenWritten = nullptr;
    m_file.reset(); // an unpublished file leaves nothing behind
}

// On the writer thread, or on the fetch thread before anything went to the writer.
void FileSink::writeNow(const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_failed || !m_file || (!m_file->isOpen() && !openLocked())) {
        m_failed = true;
        return;
    }
    if (const int error = m_file->write(bytes.constData(), std::size_t(bytes.size()))) {
        m_error = errorText(error);
        m_failed = true;
        return;
    }
    m_written += bytes.size();
    if (m_written - m_writeBackFrom >= kWriteBackChunk) {
        // The disk works on this part while the rest arrives; the flush before the file
        // gets its name then has little left to do.
        platform::startWriteBack(m_file->descriptor(), m_writeBackFrom,
                                 m_written - m_writeBackFrom);
        m_writeBackFrom = m_written;
    }
}

// After the answer's last bytes: where they were written.
void FileSink::endNow()
{
    std::function<void()> then;
    {
        std::lock_guard lock(m_mutex);
        if (m_viaWriter && m_file && m_file->isOpen() && !m_failed) {
            // The disk starts on the rest now; the flush of the group commit then mostly
            // waits for it. (A file written on the fetch thread is left to the group commit,
            // which starts the write-back of all its files at once: the fetch thread goes on
            // reading meanwhile.)
            platform::startWriteBack(m_file->descriptor(), m_writeBackFrom,
                                     m_written - m_writeBackFrom);
            m_writeBackFrom = m_written;
        }
        m_ended = true;
        then = std::move(m_whenWritten);
        m_whenWritten = nullptr;
    }
    if (then)
        then();
}

bool FileSink::openLocked()
{
    if (!QFileInfo(m_dir).isDir()) {
        // The levels made here are removed again at the end of the run if they stay empty.
        QStringList missing;
        QString path = QDir::cleanPath(QDir(m_dir).absolutePath());
        while (!QFileInfo::exists(path)) {
            missing << path;
            const QString parent = QFileInfo(path).absolutePath();
            if (parent == path)
                break;
            path = parent;
        }
        if (!QDir().mkpath(m_dir)) {
            m_error = QStringLiteral("Ordner %1 kann nicht angelegt werden")
                          .arg(QDir::toNativeSeparators(m_dir));
            return false;
        }
        m_createdDirs += missing;
    }
    if (const int error = m_file->open(pendingFilePath(m_dir), pendingFilePath(m_name))) {
        m_error = errorText(error);
        return false;
    }
    return true;
}

void commitJobs(std::vector<CommitJob> &jobs, QThreadPool *syncPool)
{
    // The disk gets every file's bytes at once, then each flush mostly waits for its own.
    for (CommitJob &job : jobs)
        platform::startWriteBack(job.file->descriptor(), 0,
                                 std::numeric_limits<std::int64_t>::max());
    // This thread flushes too, and each helper takes the next file until none is left: one
    // wake-up per helper and batch, and a batch of one wakes nobody.
    std::atomic<std::size_t> next{0};
    const auto work = [&jobs, &next] {
        for (std::size_t i; (i = next++) < jobs.size();)
            jobs[i].syncError = jobs[i].file->syncData();
    };
    const std::size_t helpers =
        jobs.empty() ? 0 : std::min(jobs.size(), std::size_t(syncPool->maxThreadCount())) - 1;
    std::mutex mutex;
    std::condition_variable done;
    std::size_t running = helpers;
    for (std::size_t h = 0; h < helpers; ++h) {
        syncPool->start([&] {
            work();
            std::lock_guard lock(mutex);
            if (--running == 0)
                done.notify_one(); // under the lock: the waiter's variables outlive the call
        });
    }
    work();
    std::unique_lock lock(mutex);
    done.wait(lock, [&running] { return running == 0; });
    for (CommitJob &job : jobs) {
        if (job.syncError) {
            job.error = errorText(job.syncError);
            job.file->discard();
        } else if (const int error = job.file->publish()) {
            job.error = errorText(error);
        } else {
            job.stored = true;
        }
    }
}
