/*
 * Writes a new file under a temporary name and moves it to its final name only after its data has
 * been flushed and the descriptor closed. The order is create(), then write() and seek(), then
 * commit(); a file not committed is removed by the destructor. Each temporary path is also entered
 * in a global slot table, which the signal handler walks to remove unfinished files when the
 * program is killed. An object keeps its slot from create() until commit() succeeds or discard()
 * runs.
 */
#include "outputfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace video
{

namespace
{

// The temporary files being written, for the signal handler: a fixed table, so that the
// handler only reads memory that is there and calls nothing but unlink().
constexpr int kSlots = 64;
constexpr std::size_t kPathBytes = 4096;
struct Slot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 holds a path
    char path[kPathBytes];
};
Slot g_slots[kSlots];

int claimSlot(const QByteArray &path)
{
    // The terminating zero must fit as well, so the longest path kept has 4095 bytes. A result of
    // -1, here or with all slots in use, does not stop create(): the file is merely unknown to the
    // signal handler.
    if (std::size_t(path.size()) >= kPathBytes)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        // The exchange from 0 to 1 gives the slot to one caller. The handler skips state 1, and
        // the store of 2 comes after the copy, so it never sees half a path.
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[i].path, path.constData(), std::size_t(path.size()) + 1);
            g_slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot >= 0)
        g_slots[slot].state.store(0);
}

#ifndef _WIN32
extern "C" void removeAndDie(int sig)
{
    for (Slot &s : g_slots) {
        if (s.state.load() == 2)
            ::unlink(s.path);
    }
    // The signal is blocked while its own handler runs, so the raised one arrives on return and
    // ends the process by the default action. The parent thus sees a death by that signal.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool nameTaken(const QString &path)
{
#ifdef _WIN32
    return GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16())) !=
           INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    // Only a clear "no such entry" counts as free. Other errors, such as a folder that may not be
    // searched, report the name as taken.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
#endif
}

OutputFile::~OutputFile()
{
    discard();
}

// After a successful commit() the three members are already reset and this does nothing. The slot
// is freed last, so a signal during the removal still finds the path.
void OutputFile::discard()
{
    if (m_fd >= 0) {
#ifdef _WIN32
        ::_close(m_fd);
#else
        ::close(m_fd);
#endif
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        QFile::remove(m_temp);
        m_temp.clear();
    }
    releaseSlot(m_slot);
    m_slot = -1;
}

bool OutputFile::create(const QString &dir, const QString &suffix, QString *error)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int err = 0;
    // Six letters out of 62 give some 57 thousand million names, so a clash is rare. Only a clash
    // leads to another attempt; other errors, such as a missing folder, would just repeat.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral(".convert-");
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        const QString path = dir + QLatin1Char('/') + name + suffix;
        // Registered before it exists, so that a signal right after the creation finds it.
        const int slot = claimSlot(QFile::encodeName(path));
#ifdef _WIN32
        const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(path.utf16()),
                                _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) {
            m_fd = fd;
            m_temp = path;
            m_slot = slot;
            return true;
        }
        err = errno;
        releaseSlot(slot);
        if (err != EEXIST)
            break;
    }
    *error = QStringLiteral("kann in %1 keine Datei anlegen (%2)")
                 .arg(QDir::toNativeSeparators(dir), systemError(err));
    return false;
}

bool OutputFile::write(const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
#ifdef _WIN32
        // _write() takes an unsigned int count and returns an int, so larger blocks go out in
        // pieces of at most 1 GiB.
        const int n = ::_write(m_fd, data, unsigned(std::min<std::size_t>(size, 1u << 30)));
#else
        const ssize_t n = ::write(m_fd, data, size);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, since the loop would otherwise never end. A short
        // write goes on with the rest: 4 of 10 bytes written leaves 6.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::int64_t OutputFile::seek(std::int64_t offset, int whence)
{
#ifdef _WIN32
    return ::_lseeki64(m_fd, offset, whence);
#else
    return ::lseek(m_fd, off_t(offset), whence);
#endif
}

std::int64_t OutputFile::size() const
{
#ifdef _WIN32
    struct _stat64 st;
    return ::_fstat64(m_fd, &st) == 0 ? st.st_size : -1;
#else
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? std::int64_t(st.st_size) : -1;
#endif
}

// Exists leaves `error` untouched, so the caller can tell a taken name from a real failure. After
// Exists or Failed, m_temp and the slot stay set and the destructor removes the temporary file.
OutputFile::Commit OutputFile::commit(const QString &target, QString *error)
{
    // The bytes reach the disk before the name does: after a power loss the .mp4 is whole or
    // not there, never short under its final name.
#ifdef _WIN32
    const bool flushed = ::_commit(m_fd) == 0;
#else
    const bool flushed = ::fdatasync(m_fd) == 0;
#endif
    if (!flushed) {
        *error = QStringLiteral("Fehler beim Schreiben (%1)").arg(systemError(errno));
        return Commit::Failed;
    }
#ifdef _WIN32
    const int closed = ::_close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        *error = QStringLiteral("Fehler beim Schreiben (%1)").arg(systemError(errno));
        return Commit::Failed;
    }
    // With no flags, the move fails when the target exists instead of replacing it.
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(m_temp.utf16()),
                     reinterpret_cast<const wchar_t *>(target.utf16()), 0)) {
        const DWORD e = GetLastError();
        if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)
            return Commit::Exists;
        *error = QStringLiteral("kann die fertige Datei nicht %1 nennen (Fehler %2)")
                     .arg(QDir::toNativeSeparators(target))
                     .arg(e);
        return Commit::Failed;
    }
#else
    const int closed = ::close(m_fd);
    // Forgotten whatever close() returned: the number may soon belong to another file, which
    // discard() would then close by mistake.
    m_fd = -1;
    if (closed != 0) {
        *error = QStringLiteral("Fehler beim Schreiben (%1)").arg(systemError(errno));
        return Commit::Failed;
    }
    const QByteArray from = QFile::encodeName(m_temp);
    const QByteArray to = QFile::encodeName(target);
    int r = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without renameat2: link() fails as well when the name is taken.
        r = ::link(from.constData(), to.constData());
        if (r == 0)
            ::unlink(from.constData());
    }
    if (r != 0) {
        // Kept at once, because the calls that build the message may change errno.
        const int e = errno;
        if (e == EEXIST)
            return Commit::Exists;
        *error = QStringLiteral("kann die fertige Datei nicht %1 nennen (%2)")
                     .arg(QDir::toNativeSeparators(target), systemError(e));
        return Commit::Failed;
    }
#endif
    // With m_temp empty, the destructor leaves the finished file alone. A signal before the slot
    // is freed only tries to unlink a name that is gone.
    m_temp.clear();
    releaseSlot(m_slot);
    m_slot = -1;
    return Commit::Done;
}

void removeTemporaryFilesOnSignals()
{
#ifndef _WIN32
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = removeAndDie;
    // Nothing more is blocked, so another of the three signals may interrupt the handler. Removing
    // the same path twice does no harm, as the second unlink() just fails.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
#endif
}

} // namespace video
