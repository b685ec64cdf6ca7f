#include "platform/filelock.h"

#include "utf_win.h"

#include <string>
#include <system_error>
#include <windows.h>

namespace platform
{

namespace
{

constexpr int kRounds = 8;
constexpr DWORD kRetryMs = 20; // a file whose removal is pending opens again a moment later
constexpr DWORD kMaxNote = 64;
// The locked byte lies far beyond the note: a byte range locked with LockFileEx cannot be read
// by others, and a second start reads the note of the running one.
constexpr DWORD kLockOffsetHigh = 1; // 4 GiB
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens path as itself: a symbolic link or junction is opened, not followed.
HANDLE openLockFile(const std::wstring &path, DWORD access, DWORD disposition)
{
    // A handle is inherited by no child: the security attributes are null.
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION &info)
{
    return GetFileInformationByHandle(h, &info) != 0;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether path still names the file of info (not removed, not replaced).
bool stillNamed(const std::wstring &path, const BY_HANDLE_FILE_INFORMATION &info)
{
    HANDLE h = openLockFile(path, 0, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return false; // gone, or its removal is pending
    BY_HANDLE_FILE_INFORMATION now{};
    const bool same = identity(h, now) && sameFile(now, info);
    CloseHandle(h);
    return same;
}

} // namespace

FileLock::Result FileLock::tryLock(const std::string &path, const std::string &note)
{
    release();
    m_path = path;
    m_holderNote.clear();
    m_error = 0;
    const std::wstring wide = win::widen(path);
    for (int round = 0; round < kRounds; ++round) {
        bool writable = true;
        HANDLE h = openLockFile(wide, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        DWORD why = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h == INVALID_HANDLE_VALUE && why == ERROR_ACCESS_DENIED) {
            // A read-only lock file: the lock needs no write access.
            writable = false;
            h = openLockFile(wide, GENERIC_READ, OPEN_EXISTING);
        }
        if (h == INVALID_HANDLE_VALUE) {
            // Access denied also while the file of a program that just ended is being removed.
            if (why == ERROR_ACCESS_DENIED && round + 1 < kRounds) {
                Sleep(kRetryMs);
                continue;
            }
            m_error = int(why);
            return Result::Failed;
        }
        // Only a plain file of one name on a disk: a link, a junction or a hard-linked file is
        // replaced (DeleteFileW removes a link itself, never what it points to).
        BY_HANDLE_FILE_INFORMATION info{};
        if (!identity(h, info)) {
            m_error = int(GetLastError());
            CloseHandle(h);
            return Result::Failed;
        }
        constexpr DWORD kOdd = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
        if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & kOdd) != 0 ||
            info.nNumberOfLinks > 1) {
            CloseHandle(h);
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                DeleteFileW(wide.c_str()))
                continue;
            m_error = int(ERROR_FILE_EXISTS);
            return Result::Failed;
        }
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            why = GetLastError();
            if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) {
                char buffer[kMaxNote];
                DWORD n = 0;
                LARGE_INTEGER start{};
                if (SetFilePointerEx(h, start, nullptr, FILE_BEGIN) &&
                    ReadFile(h, buffer, kMaxNote, &n, nullptr) && n > 0)
                    m_holderNote.assign(buffer, n);
                CloseHandle(h);
                return Result::Held;
            }
            CloseHandle(h);
            m_error = int(why);
            return Result::Failed;
        }
        // The program before may have removed its file between this open and this lock.
        if (!stillNamed(wide, info)) {
            CloseHandle(h);
            continue;
        }
        if (writable) {
            LARGE_INTEGER start{};
            DWORD written = 0;
            if (SetFilePointerEx(h, start, nullptr, FILE_BEGIN) && SetEndOfFile(h))
                WriteFile(h, note.data(), DWORD(note.size()), &written, nullptr);
        }
        m_handle = h;
        m_writable = writable;
        return Result::Locked;
    }
    m_error = int(ERROR_SHARING_VIOLATION);
    return Result::Failed;
}

bool FileLock::isLocked() const
{
    return m_handle != nullptr;
}

void FileLock::release()
{
    if (!m_handle)
        return;
    // Marked for removal while still held; it goes with the last handle. A program that opened
    // it meanwhile finds it nameless once it has the lock, and starts again.
    if (m_writable)
        DeleteFileW(win::widen(m_path).c_str());
    CloseHandle(m_handle);
    m_handle = nullptr;
}

std::string FileLock::errorText(int code)
{
    return std::system_category().message(code);
}

} // namespace platform
