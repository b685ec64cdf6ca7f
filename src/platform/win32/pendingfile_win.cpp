#include "platform/pendingfile.h"

#include "utf_win.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <windows.h>

namespace platform
{

namespace
{

bool isDigits(const std::wstring &s, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < L'0' || s[i] > L'9')
            return false;
    return true;
}

// "~NAME.PID.TICKS.tmp", as open() makes them.
bool isTempName(const std::wstring &n)
{
    const std::wstring tail = L".tmp";
    if (n.size() < 1 + 1 + 2 + 2 + tail.size() || n[0] != L'~' ||
        n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::size_t end = n.size() - tail.size();
    const std::size_t ticks = n.rfind(L'.', end - 1);
    if (ticks == std::wstring::npos || ticks < 2 || !isDigits(n, ticks + 1, end))
        return false;
    const std::size_t pid = n.rfind(L'.', ticks - 1);
    return pid != std::wstring::npos && pid >= 2 && isDigits(n, pid + 1, ticks);
}

} // namespace

int PendingFile::open(const std::string &dir, const std::string &name)
{
    discard();
    m_final = dir + '\\' + name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = dir + "\\~" + name + '.' + std::to_string(GetCurrentProcessId()) +
                                 '.' + std::to_string(GetTickCount64() + attempt) + ".tmp";
        HANDLE h = CreateFileW(win::widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = h;
            m_temp = temp;
            return 0;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return int(GetLastError());
    }
    return int(ERROR_FILE_EXISTS);
}

int PendingFile::write(const char *data, std::size_t size)
{
    if (!m_handle)
        return int(ERROR_INVALID_HANDLE);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
        if (!WriteFile(m_handle, data, chunk, &written, nullptr))
            return int(GetLastError());
        data += written;
        size -= written;
    }
    return 0;
}

long long PendingFile::seek(long long offset, int whence)
{
    LARGE_INTEGER to, now;
    to.QuadPart = offset;
    const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                         : whence == SEEK_CUR ? FILE_CURRENT
                                              : FILE_END;
    if (!m_handle || !SetFilePointerEx(m_handle, to, &now, method))
        return -1;
    return now.QuadPart;
}

long long PendingFile::size() const
{
    LARGE_INTEGER size;
    return m_handle && GetFileSizeEx(m_handle, &size) ? size.QuadPart : -1;
}

int PendingFile::syncData()
{
    if (!m_handle)
        return int(ERROR_INVALID_HANDLE);
    return FlushFileBuffers(m_handle) ? 0 : int(GetLastError());
}

int PendingFile::publish(Existing existing)
{
    if (!m_handle)
        return int(ERROR_INVALID_HANDLE);
    CloseHandle(m_handle);
    m_handle = nullptr;
    const std::wstring temp = win::widen(m_temp);
    // The file shows normally under its final name.
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(temp.c_str(), win::widen(m_final).c_str(),
                     existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        int error = int(GetLastError());
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            error = kNameTaken;
        DeleteFileW(temp.c_str());
        m_temp.clear();
        return error;
    }
    m_temp.clear();
    return 0;
}

void PendingFile::discard()
{
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
    if (!m_temp.empty())
        DeleteFileW(win::widen(m_temp).c_str());
    m_temp.clear();
}

int PendingFile::removeLeftovers(const std::string &dir)
{
    const std::wstring folder = win::widen(dir) + L"\\";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"~*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME nowFt;
    GetSystemTimeAsFileTime(&nowFt);
    const auto ticks = [](const FILETIME &ft) {
        return (unsigned long long)ft.dwHighDateTime << 32 | ft.dwLowDateTime; // 100 ns
    };
    const unsigned long long minAge = (unsigned long long)kLeftoverAgeSeconds * 10000000ULL;
    int removed = 0;
    do {
        const std::wstring name = found.cFileName;
        const DWORD attrs = found.dwFileAttributes;
        if (!isTempName(name) || !(attrs & FILE_ATTRIBUTE_HIDDEN) ||
            (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        if (ticks(nowFt) < ticks(found.ftLastWriteTime) + minAge)
            continue; // may be a finished file between its close and its rename
        // A file a writer has open is shared with nobody: the delete fails then.
        if (DeleteFileW((folder + name).c_str()))
            ++removed;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return removed;
}

bool nameTaken(const std::string &path)
{
    return GetFileAttributesW(win::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string PendingFile::errorText(int code)
{
    if (code == kNameTaken)
        return std::system_category().message(ERROR_FILE_EXISTS);
    return std::system_category().message(code);
}

} // namespace platform
