#include "filesink.h"

#include "platform/filepath.h"
#include "platform/pendingfile.h"
#include "platform/writeback.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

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
    m_received += bytes.size();
    m_writer->push([self = shared_from_this(), bytes] { self->writeNow(bytes); }, bytes.size());
    return true;
}

void FileSink::end()
{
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

// On the writer thread.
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

// On the writer thread, after the answer's last bytes.
void FileSink::endNow()
{
    std::function<void()> then;
    {
        std::lock_guard lock(m_mutex);
        if (m_file && m_file->isOpen() && !m_failed) {
            // The disk starts on the rest now; the flush of the group commit then mostly
            // waits for it.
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
    QtConcurrent::blockingMap(syncPool, jobs,
                              [](CommitJob &job) { job.syncError = job.file->syncData(); });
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
