#include "platform/pendingfile.h"

#include "utf_win.h"

#include <string>
#include <system_error>
#include <windows.h>

namespace platform
{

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

int PendingFile::syncData()
{
    if (!m_handle)
        return int(ERROR_INVALID_HANDLE);
    return FlushFileBuffers(m_handle) ? 0 : int(GetLastError());
}

int PendingFile::publish()
{
    if (!m_handle)
        return int(ERROR_INVALID_HANDLE);
    CloseHandle(m_handle);
    m_handle = nullptr;
    const std::wstring temp = win::widen(m_temp);
    // The file shows normally under its final name.
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(temp.c_str(), win::widen(m_final).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const int error = int(GetLastError());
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

std::string PendingFile::errorText(int code)
{
    return std::system_category().message(code);
}

} // namespace platform
